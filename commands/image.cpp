// The "image:" library.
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
// nil answers nil without reaching it.
int GetColorSpace(Call &call) {
    const Ref ref = call.Handle(1, IMAGE);
    const ImageArgument argument = ResolveImage(call, ref);
    const char *name = argument.image != nullptr ? HPDF_Image_GetColorSpace(argument.image) : nullptr;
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

int SetMaskImage(Call &call) {
    Ref ref;
    ImageArgument image, mask;
    if (!ResolveImageAndMask(call, &ref, &image, &mask)) return 1;
    PushStatus(call.L, HPDF_Image_SetMaskImage(image.image, mask.image));
    return 1;
}

// libHaru would replace a soft mask the image has already; it is refused
// as libHaru means to refuse it. A soft mask needs PDF 1.4.
int AddSMask(Call &call) {
    Ref ref;
    ImageArgument image, mask;
    if (!ResolveImageAndMask(call, &ref, &image, &mask)) return 1;
    if (image.image != nullptr && mask.image != nullptr && HasSoftMask(image.image)) {
        call.Refuse(LiveDocument(ref), HPDF_INVALID_OPERATION);
        PushStatus(call.L, HPDF_INVALID_OPERATION);
        return 1;
    }
    const HPDF_STATUS status = HPDF_Image_AddSMask(image.image, mask.image);
    auto doc = static_cast<HPDF_Doc>(LiveDocument(ref));
    if (status == HPDF_OK && DocumentVersion(doc) < HPDF_VER_14) SetDocumentVersion(doc, HPDF_VER_14);
    PushStatus(call.L, status);
    return 1;
}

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
