// The "encoder:" library.
#include "binding/method.h"
#include "plugin/plugin.h"

namespace {

constexpr MethodRow kEncoderMethods[] = {
    {"GetType", Todo<"encoder:GetType">, "t=encoder:GetType() -- get type of encoding object"},
    {"GetByteType", Todo<"encoder:GetByteType">, "t=encoder:GetByteType(text,index) -- byte type in text"},
    {"GetUnicode", Todo<"encoder:GetUnicode">, "ucode=encoder:GetUnicode(code) -- convert character to Unicode"},
    {"GetWritingMode", Todo<"encoder:GetWritingMode">, "mode=encoder:GetWritingMode() -- get writing mode of encoding object"},
};

constexpr auto kEncoderTables = MakeTables(kEncoderMethods);

}  // namespace

const LibraryTable kEncoderLibrary = {"encoder:", kEncoderTables.commands.data(), kEncoderTables.help.data(),
                                   std::size(kEncoderMethods)};
