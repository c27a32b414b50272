/*
 * Writes and reads the paint-object section of a capture. The writer walks a table of object
 * addresses and emits, for each, a u32 kind and a kind-specific record. While doing so it adds
 * pattern images to the image table and effect texts to the text block. The reader reads the same
 * layouts in the same order, has the scene's ShaderManager create each object, and appends it to
 * the output list. Record sizes on both sides must agree, e.g. a linear gradient is 8 + 8 + 64 + 4
 * + 4 = 88 bytes before its stops.
 */
#include "capture/CapturedShaders.h"

#include "capture/CaptureCursor.h"
#include "capture/RemapCommandsForCapture.h"
#include "logging/LibraryLogger.h"
#include "recording/Shader.h"

#include <mirzel/ShaderManager.h>

#include <cstring>

namespace mirzel {

using Logging::LibraryLogger;

namespace {

constexpr uint32_t NoIndex = 0xFFFFFFFFu;
// Each stop is one offset float followed by four colour floats, 20 bytes, which bounds the stop
// count on reading.
constexpr uint32_t StopSize = 5 * sizeof(float); // offset and colour
constexpr uint32_t PatternSize = 56;
constexpr uint32_t EffectSize = 76;
// The pattern description after its image fields and address, written as is.
constexpr uint32_t PatternValuesAt = offsetof(ShaderTextureDescription, SourceX);
// A size derived from field offsets, so the copied range follows the description's layout.
constexpr uint32_t PatternValuesSize = offsetof(ShaderTextureDescription, Padding) - PatternValuesAt;

bool OutOfMemoryWriting()
{
    LibraryLogger::Log(Logging::Error, "Unable to write the capture: out of memory!");
    return false;
}

void WriteVec2(CaptureWriter& out, Vec2 value)
{
    out.Write(value.X);
    out.Write(value.Y);
}

void WriteStops(CaptureWriter& out, const GradientShader& gradient)
{
    out.WriteBytes(gradient.Offsets(), uint64_t(gradient.StopCount()) * sizeof(float));
    out.WriteBytes(gradient.SourceColors(), uint64_t(gradient.StopCount()) * 4 * sizeof(float));
}

bool WriteGradient(CaptureWriter& out, const Shader& shader)
{
    const uint32_t type = uint32_t(shader.Type());
    const auto& gradient = static_cast<const GradientShader&>(shader);
    const uint32_t stops = gradient.StopCount();
    // Kind values are grouped in ranges by gradient family, so comparing against each family's
    // base selects the layout.
    if (type < RadialGradientBase) {
        const auto& linear = static_cast<const LinearGradientShader&>(shader);
        WriteVec2(out, linear.Start());
        WriteVec2(out, linear.End());
        // A default Matrix4 is written when the gradient was made without a creation transform, so
        // the record size stays fixed.
        const Matrix4 identity;
        const Matrix4* transform = gradient.CreationTransform();
        out.WriteBytes((transform ? transform : &identity)->M, sizeof(identity.M));
        // Linear records put the mode before the stop count; the other families put it after,
        // which the reader mirrors.
        out.Write(gradient.RenderFlagMode());
        out.Write(stops);
    } else if (type < ConicGradientBase) {
        const auto& radial = static_cast<const RadialGradientShader&>(shader);
        WriteVec2(out, radial.Centre());
        out.Write(radial.Radius());
        out.Write(radial.Ratio());
        out.Write(stops);
        out.Write(gradient.RenderFlagMode());
    } else if (type < TwoPointGradientBase) {
        const auto& conic = static_cast<const ConicGradientShader&>(shader);
        WriteVec2(out, conic.Centre());
        out.Write(conic.Rotation());
        out.Write(conic.StartAngle());
        out.Write(conic.EndAngle());
        out.Write(stops);
        out.Write(gradient.RenderFlagMode());
    } else {
        const auto& twoPoint = static_cast<const TwoPointGradientShader&>(shader);
        WriteVec2(out, twoPoint.First());
        WriteVec2(out, twoPoint.Second());
        out.Write(twoPoint.FirstRadius());
        out.Write(twoPoint.SecondRadius());
        out.Write(stops);
        out.Write(gradient.RenderFlagMode());
    }
    WriteStops(out, gradient);
    return true;
}

bool WritePattern(CaptureWriter& out, const ShaderTexture& pattern, CaptureTable<int32_t>& images)
{
    const ShaderTextureDescription& desc = pattern.Description();
    uint32_t index = NoIndex;
    // Kind 1 logs an assert but is still written, with index NoIndex. Other non-zero kinds fail
    // without a message.
    if (desc.SourceKind == 1) {
        LibraryLogger::LogAssert("ShaderTextureDesc::STDT_Surface is no longer supported");
    } else if (desc.SourceKind != 0) {
        return false;
    } else if (!images.IndexOf(desc.ImageId, index)) {
        return OutOfMemoryWriting();
    }
    out.Write(desc.SourceKind);
    out.Write(index);
    out.Write(NoIndex);
    out.Write(desc.RepeatMode);
    out.WriteBytes(reinterpret_cast<const uint8_t*>(&desc) + PatternValuesAt, PatternValuesSize);
    // Two zero bytes close the record so that it fills the 56 bytes the reader takes.
    out.WriteZeros(2);
    return true;
}

bool WriteEffect(CaptureWriter& out, const CustomEffectShader& effect, CaptureByteBlock& texts)
{
    bool failed = false;
    // `failed` collects the result of all three appends, so one check covers them.
    const uint32_t name = AppendCaptureText(texts, effect.Name().Data(), failed);
    const uint32_t second = AppendCaptureText(texts, effect.Second().Data(), failed);
    const uint32_t third = AppendCaptureText(texts, effect.Third().Data(), failed);
    if (failed)
        return OutOfMemoryWriting();
    out.Write(name);
    out.WriteBytes(effect.Parameters(), 16 * sizeof(uint32_t));
    out.Write(second);
    out.Write(third);
    return true;
}

} // namespace

bool WriteCapturedShaders(CaptureWriter& out, const CaptureTable<uint64_t>& shaders, CaptureTable<int32_t>& images,
                          CaptureByteBlock& texts)
{
    for (uint32_t i = 0; i < shaders.Size(); ++i) {
        // The table holds object addresses widened to u64.
        const auto* shader = reinterpret_cast<const Shader*>(uintptr_t(shaders[i]));
        const ShaderType type = shader->Type();
        // The kind is checked before anything of the record is written.
        if (uint32_t(type) > uint32_t(ShaderType::TwoPointRamp)) {
            LibraryLogger::Log(Logging::Error, "Unknown type of filter!");
            return false;
        }
        out.Write(uint32_t(type));
        bool written = true;
        if (IsGradientShader(type)) {
            written = WriteGradient(out, *shader);
        } else if (type == ShaderType::Texture) {
            written = WritePattern(out, static_cast<const ShaderTexture&>(*shader), images);
        } else if (type == ShaderType::Filter) {
            const auto& filter = static_cast<const FilterShader&>(*shader);
            out.Write(filter.SourceEntryCount());
            out.WriteBytes(filter.SourceEntries(), uint64_t(filter.SourceEntryCount()) * sizeof(FilterEntry));
        } else if (type == ShaderType::BlendMode) {
            out.Write(static_cast<const BlendModeShader&>(*shader).Mode());
        } else {
            written = WriteEffect(out, static_cast<const CustomEffectShader&>(*shader), texts);
        }
        if (!written)
            return false;
        // Write failures are checked once per record, after all its fields.
        if (out.Failed())
            return OutOfMemoryWriting();
    }
    return true;
}

namespace {

class ShaderRecordReader {
public:
    ShaderRecordReader(CaptureReader& cursor, const CapturedShaderSources& sources)
        : m_Cursor(cursor)
        , m_Sources(sources)
    {
    }

    // The object of the next record; null after its message.
    Shader* Next()
    {
        uint32_t type = 0;
        if (!m_Cursor.Read(type))
            return Damaged("a paint object record is cut short");
        // The range check comes first so that only known kinds are tested as gradients.
        if (type <= uint32_t(ShaderType::TwoPointRamp) && IsGradientShader(ShaderType(type)))
            return Gradient(type);
        switch (ShaderType(type)) {
        case ShaderType::Texture:
            return Pattern();
        case ShaderType::Filter:
            return Filter();
        case ShaderType::BlendMode: {
            uint32_t mode = 0;
            if (!m_Cursor.Read(mode))
                return Damaged("a paint object record is cut short");
            return Made(m_Sources.Manager->CreateBlendModeShader(mode));
        }
        case ShaderType::CustomEffect:
            return Effect();
        default:
            return Damaged("a paint object has an unknown kind");
        }
    }

private:
    Shader* Damaged(const char* what)
    {
        LibraryLogger::LogParts(Logging::Error, "This capture is damaged: ", what);
        return nullptr;
    }

    Shader* Made(Shader* shader)
    {
        if (!shader)
            LibraryLogger::Log(Logging::Error, "Unable to replay the capture: out of memory!");
        return shader;
    }

    template <class T> T Field(const uint8_t* payload, uint32_t at)
    {
        T value;
        std::memcpy(&value, payload + at, sizeof(T));
        return value;
    }

    Shader* Gradient(uint32_t type)
    {
        // Conic records of version 42 or earlier have no start and end angles, 20 bytes instead of
        // 28, and are read as a full turn from 0.
        const bool shortConic = type >= ConicGradientBase && type < TwoPointGradientBase && m_Sources.Version <= 42;
        uint32_t size = 32;
        if (type < RadialGradientBase)
            size = 88;
        else if (type < ConicGradientBase)
            size = 24;
        else if (type < TwoPointGradientBase)
            size = shortConic ? 20 : 28;
        const uint8_t* p = m_Cursor.Take(size);
        if (!p)
            return Damaged("a paint object record is cut short");
        // The stop count sits before the mode value, except in linear ones.
        const uint32_t stops = Field<uint32_t>(p, size - (type < RadialGradientBase ? 4 : 8));
        const uint32_t mode = Field<uint32_t>(p, size - (type < RadialGradientBase ? 8 : 4));
        // Checked before either Take, so both stop arrays are present in full.
        if (stops > m_Cursor.Remaining() / StopSize)
            return Damaged("a gradient has more stops than the file holds");
        const auto* offsets = reinterpret_cast<const float*>(m_Cursor.Take(uint64_t(stops) * sizeof(float)));
        const auto* colors = reinterpret_cast<const float*>(m_Cursor.Take(uint64_t(stops) * 4 * sizeof(float)));
        // The stops may lie anywhere in the file: copies give them float alignment.
        pyq::dyn_array_vector<float, LibraryMemory> values;
        if (stops && !values.Resize(stops * 5))
            return Made(nullptr);
        if (stops) {
            std::memcpy(values.Data(), offsets, stops * sizeof(float));
            std::memcpy(values.Data() + stops, colors, stops * 4 * sizeof(float));
        }
        Matrix4 transform;
        GradientDescription desc;
        // A gradient with no stops passes null arrays with a count of 0.
        desc.Offsets = stops ? values.Data() : nullptr;
        desc.Colors = stops ? values.Data() + stops : nullptr;
        desc.StopCount = int32_t(stops);
        desc.RenderFlagMode = mode;
        ShaderManager& manager = *m_Sources.Manager;
        const Vec2 first{Field<float>(p, 0), Field<float>(p, 4)};
        if (type < RadialGradientBase) {
            // Linear records hold the start and end points in bytes 0 to 15 and the 64-byte
            // transform from byte 16.
            std::memcpy(transform.M, p + 16, sizeof(transform.M));
            desc.Transform = transform.M;
            const Vec2 points[2] = {first, {Field<float>(p, 8), Field<float>(p, 12)}};
            return Made(manager.CreateLinearGradient(points, desc));
        }
        if (type < ConicGradientBase)
            return Made(manager.CreateRadialGradient(first, Field<float>(p, 8), Field<float>(p, 12), desc));
        if (type < TwoPointGradientBase) {
            if (shortConic)
                return Made(manager.CreateConicGradient(first, Field<float>(p, 8), 0.0f,
                                                        ConicGradientShader::FullTurn, desc));
            return Made(manager.CreateConicGradient(first, Field<float>(p, 8), Field<float>(p, 12),
                                                    Field<float>(p, 16), desc));
        }
        // Two-point layout: first centre at 0, second centre at 8, first radius at 16, second
        // radius at 20.
        return Made(manager.CreateTwoPointGradient(first, Field<float>(p, 16), {Field<float>(p, 8), Field<float>(p, 12)},
                                                   Field<float>(p, 20), desc));
    }

    Shader* Pattern()
    {
        const uint8_t* p = m_Cursor.Take(PatternSize);
        if (!p)
            return Damaged("a paint object record is cut short");
        ShaderTextureDescription desc;
        desc.SourceKind = Field<uint32_t>(p, 0);
        const uint32_t index = Field<uint32_t>(p, 4);
        desc.Third = Field<uint32_t>(p, 8);
        desc.RepeatMode = Field<uint32_t>(p, 12);
        std::memcpy(reinterpret_cast<uint8_t*>(&desc) + PatternValuesAt, p + 16, PatternValuesSize);
        // For kind 1 the stored index is used directly as the image id, without a table lookup.
        if (desc.SourceKind == 1) {
            LibraryLogger::LogAssert("ShaderTextureDesc::STDT_Surface is no longer supported");
            desc.ImageId = int32_t(index);
        } else if (desc.SourceKind != 0) {
            return Damaged("a paint pattern has an unknown source");
        } else if (index >= m_Sources.ImageCount) {
            return Damaged("a paint pattern refers to an image the capture does not hold");
        } else {
            desc.ImageId = int32_t(m_Sources.ImageIds[index]);
        }
        return Made(m_Sources.Manager->CreateTextureShader(desc));
    }

    Shader* Filter()
    {
        uint32_t count = 0;
        if (!m_Cursor.Read(count))
            return Damaged("a paint object record is cut short");
        // Bounded before allocation, so a huge count in a short file fails as damage rather than
        // as a large allocation.
        if (count > m_Cursor.Remaining() / sizeof(FilterEntry))
            return Damaged("a filter has more entries than the file holds");
        pyq::dyn_array_vector<FilterEntry, LibraryMemory> entries;
        if (count && !entries.Resize(count))
            return Made(nullptr);
        if (count)
            m_Cursor.ReadBytes(entries.Data(), uint64_t(count) * sizeof(FilterEntry));
        return Made(m_Sources.Manager->CreateFilterShader(entries.Data(), count));
    }

    // A text of the block, null for none; false for an offset outside it.
    bool Text(uint32_t offset, const char*& out)
    {
        out = nullptr;
        if (offset == NoIndex)
            return true;
        // An offset at or past the block's length is rejected; NoIndex returns no text and
        // success.
        if (offset >= m_Sources.TextLength)
            return false;
        out = m_Sources.Texts + offset;
        return true;
    }

    Shader* Effect()
    {
        const uint8_t* p = m_Cursor.Take(EffectSize);
        if (!p)
            return Damaged("a paint object record is cut short");
        CustomEffectDescription desc;
        // Parameters are 64 bytes from offset 4, between the name offset at 0 and the other two
        // text offsets at 68 and 72.
        std::memcpy(desc.Parameters, p + 4, sizeof(desc.Parameters));
        if (!Text(Field<uint32_t>(p, 0), desc.Name) || !Text(Field<uint32_t>(p, 68), desc.Second) ||
            !Text(Field<uint32_t>(p, 72), desc.Third))
            return Damaged("a custom effect text lies outside the text block");
        return Made(m_Sources.Manager->CreateCustomEffectShader(desc));
    }

    CaptureReader& m_Cursor;
    const CapturedShaderSources& m_Sources;
};

} // namespace

bool ReadCapturedShaders(CaptureReader& cursor, uint32_t count, const CapturedShaderSources& sources,
                         pyq::dyn_array_vector<Shader*, LibraryMemory>& out)
{
    // An empty section returns before the manager check, so captures without paint objects replay
    // without a manager.
    if (count == 0)
        return true;
    if (!sources.Manager) {
        LibraryLogger::Log(Logging::Error, "Unable to replay paint objects without the scene's ShaderManager!");
        return false;
    }
    // Reserving the full count once lets each PushBack below succeed.
    if (!out.Reserve(out.Size() + count)) {
        LibraryLogger::Log(Logging::Error, "Unable to replay the capture: out of memory!");
        return false;
    }
    ShaderRecordReader reader(cursor, sources);
    for (uint32_t i = 0; i < count; ++i) {
        Shader* shader = reader.Next();
        // On failure, the objects already created stay in `out`.
        if (!shader)
            return false;
        out.PushBack(shader);
    }
    return true;
}

} // namespace mirzel
