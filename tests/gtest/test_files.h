// Whole-file reads and writes, and folder listings, for the C-level tests.
#pragma once

#include <dirent.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The names in a folder, "." and ".." left out; empty for no folder.
inline std::set<std::string> FolderNames(const std::string &directory) {
    std::set<std::string> names;
    if (DIR *d = opendir(directory.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}
