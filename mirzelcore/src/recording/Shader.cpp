/*
 * Manages the lifetime of reference-counted shaders and builds and rescales the concrete kinds.
 * Release destroys and frees a shader when its count reaches zero. FilterShader keeps the entries
 * it was given plus a working list that Scale rebuilds, dropping entries that scale to nothing,
 * merging consecutive color matrices and totalling how far the filters reach beyond the content.
 * The other Create functions allocate a shader and fill it from a description, and ScaleShader
 * passes a content scale to whichever kind of shader it receives.
 */
#include "recording/Shader.h"

#include "logging/LibraryLogger.h"
#include "math/Matrix4.h"
#include "math/Srgb.h"
#include "memory/LibraryAllocation.h"

#include <cmath>
#include <cstring>

namespace mirzel {

using Logging::LibraryLogger;

Shader::~Shader() = default;

void Shader::AddRef()
{
    // Relaxed ordering is enough for an increment, since the caller already holds a reference that
    // keeps the object alive.
    m_ReferenceCount.fetch_add(1, std::memory_order_relaxed);
}

uint32_t Shader::Release()
{
    // fetch_sub returns the count before the decrement, hence the -1. The acq_rel ordering makes
    // writes by other holders visible to the thread that destroys the object.
    const uint32_t left = m_ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        // The alignment passed to LibraryFree is chosen by type: GradientShader's alignment for
        // gradient types and pointer alignment for all others.
        const size_t alignment = IsGradientShader(m_Type) ? alignof(GradientShader) : alignof(void*);
        this->~Shader();
        LibraryFree(this, alignment);
    }
    // A zero result means the object is gone and must not be touched again.
    return left;
}

// Filter lists ---------------------------------------------------------------

namespace {

// Threshold at or below which a scaled blur or shadow counts as zero and is dropped.
constexpr float NearZero = 0.001f;

Matrix4 MatrixOf(const FilterEntry& entry)
{
    Matrix4 m;
    // The first 16 values of an entry are read as a 4x4 matrix.
    std::memcpy(m.M, entry.Values, sizeof(m.M));
    return m;
}

bool KeepsBlurExtent(const FilterEntry& entry)
{
    uint8_t flag = 0;
    // The flag is the first byte in memory of Values[1]; any nonzero byte there keeps the blur out
    // of the margins.
    std::memcpy(&flag, &entry.Values[1], 1);
    return flag != 0;
}

} // namespace

void MergeColorMatrixFilters(FilterEntry& e, const FilterEntry& f)
{
    Matrix4 merged;
    // e becomes the product of e and f in MultiplyMatrix4x4's argument order. Values 16 to 19 lie
    // outside the matrix and are summed instead.
    MultiplyMatrix4x4(merged, MatrixOf(e), MatrixOf(f));
    std::memcpy(e.Values, merged.M, sizeof(merged.M));
    for (int k = 16; k < 20; ++k)
        e.Values[k] += f.Values[k];
}

FilterShader* FilterShader::Create(const FilterEntry* entries, uint32_t count, bool linearColors)
{
    FilterShader* shader = LibraryNew<FilterShader>();
    if (!shader)
        return nullptr;
    // A count of zero needs neither an entries pointer nor a reservation. Otherwise both lists are
    // reserved before anything is pushed.
    if (count && (!entries || !shader->m_Entries.Reserve(count) || !shader->m_SourceEntries.Reserve(count))) {
        shader->Release();
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        FilterEntry entry = entries[i];
        // The source list keeps the values as given; only the working list gets the sRGB-to-linear
        // conversion of drop-shadow values 3 to 5.
        shader->m_SourceEntries.PushBack(entry);
        if (linearColors && entry.Kind == FilterDropShadow) {
            for (int k = 3; k < 6; ++k)
                entry.Values[k] = SrgbToLinear(entry.Values[k]);
        }
        shader->m_Entries.PushBack(entry);
    }
    // Scaling by 1 leaves the values unchanged but still drops near-zero entries, merges color
    // matrices and computes the margins.
    if (!shader->Scale(1.0f)) {
        shader->Release();
        return nullptr;
    }
    return shader;
}

bool FilterShader::Scale(float factor)
{
    pyq::dyn_array_vector<FilterEntry, LibraryMemory> rebuilt;
    // On allocation failure m_Entries is left unchanged, and the result is the negation of what
    // the allocation-failure logger returns.
    if (!m_Entries.Empty() && !rebuilt.Reserve(m_Entries.Size()))
        return !LibraryLogger::LogAllocationFailure();
    float mx = 0.0f;
    float my = 0.0f;
    for (const FilterEntry& source : m_Entries) {
        FilterEntry entry = source;
        switch (entry.Kind) {
        case FilterBlur:
            entry.Values[0] *= factor;
            // Example: a blur of 4 scaled by 1.5 becomes 6 and adds 6 to both margins, while a
            // blur of 0.0005 is dropped.
            if (std::fabs(entry.Values[0]) <= NearZero)
                continue;
            if (!KeepsBlurExtent(entry)) {
                mx += entry.Values[0];
                my += entry.Values[0];
            }
            break;
        case FilterDropShadow:
            entry.Values[0] *= factor;
            entry.Values[1] *= factor;
            entry.Values[2] *= factor;
            if (std::fabs(entry.Values[0]) <= NearZero && std::fabs(entry.Values[1]) <= NearZero &&
                std::fabs(entry.Values[2]) <= NearZero)
                continue;
            // Example: a shadow of (2, -3, 1.5) adds 2 + 1.5 = 3.5 to mx and 3 + 1.5 = 4.5 to my.
            // Together with the blur of 6 above, the margins are 9.5 and 10.5, which round up to
            // 10 and 11.
            mx += std::fabs(entry.Values[0]) + entry.Values[2];
            my += std::fabs(entry.Values[1]) + entry.Values[2];
            break;
        case FilterOffset:
            entry.Values[0] *= factor;
            entry.Values[1] *= factor;
            // An offset is dropped only when both values are exactly zero, with no tolerance, and
            // its signed values go into the margins.
            if (entry.Values[0] == 0.0f && entry.Values[1] == 0.0f)
                continue;
            mx += entry.Values[0];
            my += entry.Values[1];
            break;
        default:
            break;
        }
        // Entries dropped by continue never reach rebuilt, so color matrices separated only by
        // such entries still merge into one.
        if (entry.Kind == FilterColorMatrix && !rebuilt.Empty() &&
            rebuilt[rebuilt.Size() - 1].Kind == FilterColorMatrix) {
            // The new entry is multiplied with the last kept one, which it then replaces.
            MergeColorMatrixFilters(entry, rebuilt[rebuilt.Size() - 1]);
            rebuilt[rebuilt.Size() - 1] = entry;
            continue;
        }
        rebuilt.PushBack(entry);
    }
    // The working list is replaced only after the rebuild has succeeded.
    m_Entries = std::move(rebuilt);
    m_MarginX = std::ceil(mx);
    m_MarginY = std::ceil(my);
    return true;
}

// Blend modes and custom effects ----------------------------------------------

BlendModeShader* BlendModeShader::Create(uint32_t mode)
{
    // Returns whatever LibraryNew gives, so a failed allocation yields null here as in the other
    // Create functions.
    return LibraryNew<BlendModeShader>(mode);
}

CustomEffectShader* CustomEffectShader::Create(const CustomEffectDescription& desc)
{
    CustomEffectShader* shader = LibraryNew<CustomEffectShader>();
    if (!shader)
        return nullptr;
    shader->m_Value = desc.Value;
    bool stored = true;
    if (desc.Name)
        stored = shader->m_Name.Assign(desc.Name);
    else
        LibraryLogger::LogAssert("Unable to create custom effect shader without name!");
    if (desc.Second)
        stored = shader->m_Second.Assign(desc.Second) && stored;
    if (desc.Third)
        stored = shader->m_Third.Assign(desc.Third) && stored;
    std::memcpy(shader->m_Parameters, desc.Parameters, sizeof(shader->m_Parameters));
    // The engine's handler reads the texts as C strings.
    stored = stored && shader->m_Name.CStr() && shader->m_Second.CStr() && shader->m_Third.CStr();
    // Any failed copy releases the half-built shader and returns null.
    if (!stored) {
        shader->Release();
        return nullptr;
    }
    return shader;
}

// Image patterns ---------------------------------------------------------------

ShaderTexture* ShaderTexture::Create(ShaderOwner* owner, const ShaderTextureDescription& desc)
{
    return LibraryNew<ShaderTexture>(owner, desc);
}

ShaderTexture::ShaderTexture(ShaderOwner* owner, const ShaderTextureDescription& desc)
    : Shader(ShaderType::Texture)
    , m_Owner(owner)
    , m_Desc(desc)
{
    // Source kind 1 is turned into kind 0, with the image id taken from the description's Third
    // value.
    if (m_Desc.SourceKind == 1) {
        m_Desc.SourceKind = 0;
        m_Desc.ImageId = int32_t(m_Desc.Third);
    }
}

int32_t ShaderTexture::GetTextureId(int32_t& out)
{
    int32_t texture = -1;
    uint32_t width = 0;
    uint32_t height = 0;
    // A missing owner or image is logged, sets out to -1 and returns -1.
    if (!m_Owner || !m_Owner->FindImageTexture(m_Desc.ImageId, texture, width, height)) {
        LibraryLogger::LogAssert("Texture shader cannot find the associated texture!");
        out = -1;
        return -1;
    }
    float left = 0.0f, top = 0.0f, right = float(width), bottom = float(height);
    // A source rectangle outside the texture is only logged; its values are still used for the
    // start-position check.
    if (m_Desc.HasSourceRect) {
        if (m_Desc.SourceX + m_Desc.SourceWidth > float(width) || m_Desc.SourceY + m_Desc.SourceHeight > float(height))
            LibraryLogger::LogAssert("ShaderTexture source rectangle must specify a region inside the texture!");
        left = m_Desc.SourceX;
        top = m_Desc.SourceY;
        right = m_Desc.SourceX + m_Desc.SourceWidth;
        bottom = m_Desc.SourceY + m_Desc.SourceHeight;
    }
    if (m_Desc.HasStartPosition) {
        // Example: in a 256-wide texture with no source rectangle, a StartX of 256.0005 passes and
        // 256.002 is logged.
        const float e = 0.001f;
        if (m_Desc.StartX < left - e || m_Desc.StartX > right + e || m_Desc.StartY < top - e ||
            m_Desc.StartY > bottom + e)
            LibraryLogger::LogAssert("Invalid start position for ShaderTexture!");
    }
    // The id is both written to out and returned.
    out = texture;
    return texture;
}

void ShaderTexture::Scale(float factor)
{
    m_Desc.Further[1] *= factor;
    m_Desc.Further[2] *= factor;
}

// Content scale ------------------------------------------------------------------

void ScaleShader(Shader& shader, float scale)
{
    const ShaderType type = shader.Type();
    // Gradient kinds are recognised through IsGradientShader before the switch, which lists the
    // remaining kinds.
    if (IsGradientShader(type)) {
        static_cast<GradientShader&>(shader).SetScale(scale);
        return;
    }
    switch (type) {
    case ShaderType::Texture:
        static_cast<ShaderTexture&>(shader).Scale(scale);
        return;
    case ShaderType::Filter:
        static_cast<FilterShader&>(shader).Scale(scale);
        return;
    case ShaderType::BlendMode:
        // Blend-mode shaders have nothing to scale.
        return;
    default:
        // Any other kind is logged and left unscaled.
        LibraryLogger::LogAssert("Unhandled filter type!");
        return;
    }
}

} // namespace mirzel
