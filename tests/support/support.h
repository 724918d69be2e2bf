// The test host's own script globals, registered beside the host's.
#pragma once

#include <string>

struct lua_State;

namespace tessary {
class Host;
}

namespace tessary_test {

// `inspect`: PDF snapshots through libqpdf, and PNG decoding.
void RegisterInspect(lua_State *L);

// `testimage`: JPEG and PNG files written with libjpeg and libpng.
void RegisterTestImage(lua_State *L);

// `host`: the stand-in host's test knobs and counters, and the paths a
// script needs to start another test host.
void RegisterHostKnobs(lua_State *L, const std::string &executable, const std::string &plugin);

// `host.signatures()`: what the plugin says each command takes and answers.
// After RegisterHostKnobs, which makes `host`.
void RegisterSignatures(lua_State *L, const tessary::Host &host);

}  // namespace tessary_test
