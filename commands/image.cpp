// The "image:" library.
#include "binding/method.h"

namespace {

constexpr MethodRow kImageMethods[] = {
    {"GetSize", Todo<"image:GetSize">, "w,h=image:GetSize() -- get image size"},
    {"GetWidth", Todo<"image:GetWidth">, "w=image:GetWidth() -- get image width"},
    {"GetHeight", Todo<"image:GetHeight">, "h=image:GetHeight() -- get image height"},
    {"GetBitsPerComponent", Todo<"image:GetBitsPerComponent">, "bpc=image:GetBitsPerComponent() -- get bits per component"},
    {"GetColorSpace", Todo<"image:GetColorSpace">, "name=image:GetColorSpace() -- get image color space"},
    {"SetColorMask", Todo<"image:SetColorMask">, "status=image:SetColorMask(rmin,rmax,gmin,gmax,bmin,bmax) -- set transparent color"},
    {"SetMaskImage", Todo<"image:SetMaskImage">, "status=image:SetMaskImage(maskimage) -- set mask image"},
    {"AddSMask", Todo<"image:AddSMask">, "status=image:AddSMask(smask) -- add stencil mask"},
};

}  // namespace

const LibraryTable kImageLibrary = LibraryOf<kImageMethods>("image:");
