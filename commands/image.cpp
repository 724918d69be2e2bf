// The "image:" library.
#include <cstring>

#include "compat/compat.h"
#include "binding/method.h"

namespace {

// The image a Ref names, for a libHaru image function. libHaru reads any
// object it is given as an image dictionary, which crashes it on a document
// or an encoder: a handle of another kind never reaches it, and is refused
// as libHaru refuses a dictionary that is no image, with HPDF_INVALID_IMAGE
// through its document. Null for nil and for an image of a freed document.
struct ImageArgument {
    HPDF_Image image = nullptr;
    bool refused = false;
};

ImageArgument ResolveImage(Call &call, const Ref &ref) {
    ImageArgument argument;
    void *object = call.Resolve(ref);
    if (object == nullptr || ref.kind == Kind::Image) {
        argument.image = static_cast<HPDF_Image>(object);
    } else {
        call.Refuse(LiveDocument(ref), HPDF_INVALID_IMAGE);
        argument.refused = true;
    }
    return argument;
}

// A second image (a mask): as the first, and of the image's own document,
// since libHaru stores it without comparing owners and it would dangle once
// its document is freed.
ImageArgument ResolveOwnImage(Call &call, const Ref &ref, const Ref &acting) {
    ImageArgument argument = ResolveImage(call, ref);
    if (argument.image != nullptr && !ref.sameDocument(acting)) {
        argument.image = nullptr;
        argument.refused = true;
        call.Refuse(LiveDocument(acting), HPDF_INVALID_IMAGE);
    }
    return argument;
}

// A getter of one value: 0 for nil and for what is refused.
template <auto Get>
int GetValue(Call &call) {
    const Ref ref = call.Handle(1, IMAGE);
    const ImageArgument argument = ResolveImage(call, ref);
    PushInteger(call.L, argument.refused ? 0 : static_cast<int32_t>(Get(argument.image)));
    return 1;
}

// Nothing is pushed when libHaru has no size to give.
int GetSize(Call &call) {
    const Ref ref = call.Handle(1, IMAGE);
    const ImageArgument argument = ResolveImage(call, ref);
    HPDF_Point size{0, 0};
    if (argument.refused || HPDF_Image_GetSize2(argument.image, &size) != HPDF_OK) return 0;
    S->vm_pushnumber(call.L, size.x);
    S->vm_pushnumber(call.L, size.y);
    return 2;
}

// libHaru looks the colour space up without checking the object at all:
// nil answers nil without reaching it, and so does an image mask, which
// has none (libHaru's look-up of a missing one clears the document's
// recorded error).
int GetColorSpace(Call &call) {
    const Ref ref = call.Handle(1, IMAGE);
    const ImageArgument argument = ResolveImage(call, ref);
    const bool has = argument.image != nullptr && HasColorSpace(argument.image);
    const char *name = has ? HPDF_Image_GetColorSpace(argument.image) : nullptr;
    name ? S->vm_pushstring(call.L, name) : S->vm_pushnil(call.L);
    return 1;
}

int SetColorMask(Call &call) {
    const Ref ref = call.Handle(1, IMAGE);
    HPDF_UINT values[6];
    for (int i = 0; i < 6; ++i) values[i] = static_cast<HPDF_UINT>(call.Integer(2 + i));
    const ImageArgument argument = ResolveImage(call, ref);
    PushStatus(call.L, argument.refused ? HPDF_INVALID_IMAGE
                                        : HPDF_Image_SetColorMask(argument.image, values[0], values[1], values[2],
                                                                  values[3], values[4], values[5]));
    return 1;
}

// The image at position 1 (its Ref in *ref) and the mask at position 2, of
// the same document; false, with the refusal pushed, when either is refused.
bool ResolveImageAndMask(Call &call, Ref *ref, ImageArgument *image, ImageArgument *mask) {
    *ref = call.Handle(1, IMAGE);
    const Ref maskRef = call.Handle(2, IMAGE);
    *image = ResolveImage(call, *ref);
    *mask = image->refused ? ImageArgument{} : ResolveOwnImage(call, maskRef, *ref);
    if (!image->refused && !mask->refused) return true;
    PushStatus(call.L, HPDF_INVALID_IMAGE);
    return false;
}

// Refuses what libHaru would take: answers the code pushed, or 0.
HPDF_STATUS RefuseMask(Call &call, const Ref &ref, HPDF_STATUS code) {
    if (code != HPDF_OK) {
        call.Refuse(LiveDocument(ref), code);
        PushStatus(call.L, code);
    }
    return code;
}

// A mask is a mask of an image and nothing more: libHaru would take an
// image as its own mask, a mask for a mask (an image mask given a mask of
// its own, or images each the other's mask), and an image that has masks
// as a mask, all of which lead readers round in a loop or into a mask PDF
// does not have. Each is refused as libHaru refuses a mask operation it
// does not do. Nil arguments are libHaru's to refuse.
HPDF_STATUS MaskRefusal(HPDF_Image image, HPDF_Image mask) {
    if (image == nullptr || mask == nullptr) return HPDF_OK;
    if (image == mask || IsImageMask(image) || IsSoftMask(image) || HasMask(mask)) return HPDF_INVALID_OPERATION;
    return HPDF_OK;
}

bool IsColourImage(HPDF_Image image) {
    const char *space = HasColorSpace(image) ? HPDF_Image_GetColorSpace(image) : nullptr;
    return space != nullptr && std::strcmp(space, "DeviceGray") != 0;
}

// libHaru makes the mask an image mask but leaves it its colour space,
// which PDF forbids there; a mask in colour would have its samples read as
// a grey stencil's, so only a grey one is taken, as libHaru's message for
// a mask's colour space has it. A soft mask keeps its colour.
int SetMaskImage(Call &call) {
    Ref ref;
    ImageArgument image, mask;
    if (!ResolveImageAndMask(call, &ref, &image, &mask)) return 1;
    HPDF_STATUS refused = MaskRefusal(image.image, mask.image);
    if (refused == HPDF_OK && image.image != nullptr && mask.image != nullptr) {
        if (IsSoftMask(mask.image)) refused = HPDF_INVALID_OPERATION;
        else if (HPDF_Image_GetBitsPerComponent(mask.image) == 1 && IsColourImage(mask.image))
            refused = HPDF_INVALID_COLOR_SPACE;
    }
    if (RefuseMask(call, ref, refused) != HPDF_OK) return 1;
    HPDF_STATUS status = HPDF_Image_SetMaskImage(image.image, mask.image);
    if (status == HPDF_OK) status = DropColorSpace(mask.image);
    PushStatus(call.L, status);
    return 1;
}

// libHaru would replace a soft mask the image has already; it is refused
// as libHaru means to refuse it. An image mask has no colour space to be a
// soft mask with, as libHaru wants it grey. A soft mask needs PDF 1.4.
int AddSMask(Call &call) {
    Ref ref;
    ImageArgument image, mask;
    if (!ResolveImageAndMask(call, &ref, &image, &mask)) return 1;
    HPDF_STATUS refused = MaskRefusal(image.image, mask.image);
    if (refused == HPDF_OK && image.image != nullptr && mask.image != nullptr) {
        if (HasSoftMask(image.image)) refused = HPDF_INVALID_OPERATION;
        else if (!HasColorSpace(mask.image)) refused = HPDF_INVALID_COLOR_SPACE;
    }
    if (RefuseMask(call, ref, refused) != HPDF_OK) return 1;
    HPDF_STATUS status = HPDF_Image_AddSMask(image.image, mask.image);
    if (status == HPDF_OK) status = MarkSoftMask(mask.image);
    auto doc = static_cast<HPDF_Doc>(LiveDocument(ref));
    if (status == HPDF_OK && DocumentVersion(doc) < HPDF_VER_14) SetDocumentVersion(doc, HPDF_VER_14);
    PushStatus(call.L, status);
    return 1;
}

}  // namespace

using namespace describe;

template <>
inline constexpr auto kDescribed<GetSize> =
    Describe(Takes(), Answers(Note(Number(), "pixels"), Note(Number(), "pixels")),
             "nothing is answered when libHaru has no size to give");
template <>
inline constexpr auto kDescribed<GetValue<HPDF_Image_GetWidth>> =
    Describe(Takes(), Answers(Note(Integer(), "pixels; 0 for what is no image")));
template <>
inline constexpr auto kDescribed<GetValue<HPDF_Image_GetHeight>> = kDescribed<GetValue<HPDF_Image_GetWidth>>;
template <>
inline constexpr auto kDescribed<GetValue<HPDF_Image_GetBitsPerComponent>> =
    Describe(Takes(), Answers(Note(Integer(), "0 for what is no image")));
template <>
inline constexpr auto kDescribed<GetColorSpace> =
    Describe(Takes(), Answers(Note(OrNil(Text()), "\"DeviceGray\", \"DeviceRGB\" or \"DeviceCMYK\"; nil for a mask")));
template <>
inline constexpr auto kDescribed<SetColorMask> =
    Describe(Takes(Integer(), Integer(), Integer(), Integer(), Integer(), Integer()), Answers(Status()),
             "pixels whose samples lie within all three ranges are not painted");
template <>
inline constexpr auto kDescribed<SetMaskImage> =
    Describe(Takes(Note(OwnDocument(HandleOf(Kind::Image)), "a grey image of 1 bit per component")),
             Answers(Status()));
template <>
inline constexpr auto kDescribed<AddSMask> =
    Describe(Takes(Note(OwnDocument(HandleOf(Kind::Image)), "a grey image")), Answers(Status()),
             "the document's version rises to PDF 1.4");

namespace {

constexpr MethodRow kImageMethods[] = {
    {"GetSize", Method<GetSize>, "w,h=image:GetSize() -- get image size"},
    {"GetWidth", Method<GetValue<HPDF_Image_GetWidth>>, "w=image:GetWidth() -- get image width"},
    {"GetHeight", Method<GetValue<HPDF_Image_GetHeight>>, "h=image:GetHeight() -- get image height"},
    {"GetBitsPerComponent", Method<GetValue<HPDF_Image_GetBitsPerComponent>>, "bpc=image:GetBitsPerComponent() -- get bits per component"},
    {"GetColorSpace", Method<GetColorSpace>, "name=image:GetColorSpace() -- get image color space"},
    {"SetColorMask", Method<SetColorMask>, "status=image:SetColorMask(rmin,rmax,gmin,gmax,bmin,bmax) -- set transparent color"},
    {"SetMaskImage", Method<SetMaskImage>, "status=image:SetMaskImage(maskimage) -- set mask image"},
    {"AddSMask", Method<AddSMask>, "status=image:AddSMask(smask) -- add stencil mask"},
};

}  // namespace

const LibraryTable kImageLibrary = LibraryOf<kImageMethods>("image:");
