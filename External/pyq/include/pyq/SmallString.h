#pragma once

#include <pyq/Capacity.h>
#include <pyq/MemorySource.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

namespace pyq {

// A string of 24 bytes that keeps short texts inside the object.
//
// Short form: byte 0 has bit 0 set and holds length * 2 + 1; up to 23
// characters follow from byte 1, zero-terminated when there is room (a text
// of exactly 23 characters fills the object and has no terminator).
// Long form: u64 length * 2 (bit 0 clear), u64 capacity, char* data, the
// data zero-terminated, from `Source`.
//
// Text is read as (Data(), Size()) or View(); Data() alone is not a C string.
// CStr() gives a zero-terminated text. Operations that allocate report
// failure (false or null) and leave the string as it was; lengths of
// 2^63 - 1 or more are refused. Not thread-safe: one thread at a time per
// instance.
template <MemorySource Source>
class SmallString {
    static_assert(std::endian::native == std::endian::little, "the short-form tag is the low byte of the length");

public:
    static constexpr uint64_t InlineCapacity = 23;
    static constexpr uint64_t MaxLength = (uint64_t(1) << 63) - 2;

    SmallString() noexcept { SetShortLength(0); }
    explicit SmallString(const char* text) : SmallString(text ? std::string_view(text) : std::string_view()) { }
    SmallString(const char* text, size_t length) : SmallString(std::string_view(text, length)) { }
    explicit SmallString(std::string_view text) : SmallString() { Initialize(text); }
    ~SmallString() { ReleaseStorage(); }

    SmallString(SmallString&& other) noexcept
    {
        std::memcpy(m_Bytes, other.m_Bytes, sizeof(m_Bytes));
        other.SetShortLength(0);
    }

    SmallString& operator=(SmallString&& other) noexcept
    {
        if (this != &other) {
            ReleaseStorage();
            std::memcpy(m_Bytes, other.m_Bytes, sizeof(m_Bytes));
            other.SetShortLength(0);
        }
        return *this;
    }

    SmallString(const SmallString&) = delete;
    SmallString& operator=(const SmallString&) = delete;

    bool IsShort() const { return (m_Bytes[0] & 1) != 0; }
    uint64_t Size() const { return IsShort() ? uint64_t(m_Bytes[0] >> 1) : Load<uint64_t>(0) >> 1; }
    uint64_t Capacity() const { return IsShort() ? InlineCapacity : Load<uint64_t>(8); }
    bool Empty() const { return Size() == 0; }
    // The Size() characters, not necessarily followed by a zero: use CStr()
    // where a terminated text is needed.
    const char* Data() const { return IsShort() ? ShortData() : Load<char*>(16); }
    std::string_view View() const { return std::string_view(Data(), size_t(Size())); }

    // The text followed by a zero. A short text of 23 characters has no room
    // for the zero and first moves to the long form (one allocation from
    // `Source`); null when that allocation fails, the text then unchanged.
    const char* CStr()
    {
        if (IsShort() && Size() == InlineCapacity && !Regrow(InlineCapacity))
            return nullptr;
        return Data();
    }

    // Room for `capacity` characters in all, not beyond the size (23 fit
    // inline).
    bool Reserve(uint64_t capacity) { return capacity <= Capacity() || Regrow(capacity) != nullptr; }

    bool Assign(std::string_view text)
    {
        if (text.size() > Capacity()) {
            SmallString replacement;
            if (!replacement.Append(text))
                return false;
            *this = std::move(replacement);
            return true;
        }
        // The text may be part of this string: move, not copy.
        if (!text.empty())
            std::memmove(MutableData(), text.data(), text.size());
        SetLength(text.size());
        return true;
    }

    bool Append(std::string_view text)
    {
        if (text.empty())
            return true;
        const uint64_t length = Size();
        if (text.size() > MaxLength - length)
            return false;
        const uint64_t required = length + text.size();
        if (required > Capacity()) {
            // The text may be part of this string, whose storage is about to move.
            const char* data = Data();
            const bool inside = !std::less<const char*>()(text.data(), data) &&
                                std::less<const char*>()(text.data(), data + length);
            const uint64_t offset = inside ? uint64_t(text.data() - data) : 0;
            if (!Regrow(ContainerNextCapacity(Capacity(), required - Capacity(), MaxLength)))
                return false;
            if (inside)
                text = std::string_view(Data() + offset, text.size());
        }
        std::memmove(MutableData() + length, text.data(), text.size());
        SetLength(required);
        return true;
    }

    bool Append(const char* text) { return Append(text ? std::string_view(text) : std::string_view()); }

private:
    // A fresh string's first text: short or long form chosen from the length
    // alone, no part of this string to care for.
    void Initialize(std::string_view text)
    {
        if (text.size() <= InlineCapacity) {
            if (!text.empty())
                std::memcpy(m_Bytes + 1, text.data(), text.size());
            SetShortLength(text.size());
            return;
        }
        if (char* block = Regrow(ContainerNextCapacity(InlineCapacity, text.size() - InlineCapacity, MaxLength))) {
            std::memcpy(block, text.data(), text.size());
            SetLength(text.size());
        }
    }

    template <class V>
    V Load(size_t offset) const
    {
        V value;
        std::memcpy(&value, m_Bytes + offset, sizeof(V));
        return value;
    }

    template <class V>
    void Store(size_t offset, V value)
    {
        std::memcpy(m_Bytes + offset, &value, sizeof(V));
    }

    const char* ShortData() const { return reinterpret_cast<const char*>(m_Bytes + 1); }
    char* MutableData() { return IsShort() ? reinterpret_cast<char*>(m_Bytes + 1) : Load<char*>(16); }

    void SetShortLength(uint64_t length)
    {
        m_Bytes[0] = static_cast<unsigned char>(length * 2 + 1);
        if (length < InlineCapacity)
            m_Bytes[1 + length] = 0;
    }

    void SetLength(uint64_t length)
    {
        if (IsShort()) {
            SetShortLength(length);
        } else {
            Store<uint64_t>(0, length * 2);
            MutableData()[length] = '\0';
        }
    }

    // Moves the text into a long-form block of `capacity` characters; the
    // block, or null when it cannot be had (the text then unchanged).
    char* Regrow(uint64_t capacity)
    {
        if (capacity > MaxLength)
            return nullptr;
        char* block = static_cast<char*>(Source::Allocate(size_t(capacity) + 1, 1));
        if (!block)
            return nullptr;
        const uint64_t length = Size();
        std::memcpy(block, Data(), size_t(length));
        block[length] = '\0';
        ReleaseStorage();
        Store<uint64_t>(0, length * 2);
        Store<uint64_t>(8, capacity);
        Store<char*>(16, block);
        return block;
    }

    void ReleaseStorage()
    {
        if (!IsShort())
            ReleaseBlock<Source>(Load<char*>(16), 1);
        SetShortLength(0);
    }

    alignas(8) unsigned char m_Bytes[24];
};

// Concatenation: the left operand is extended and moved into the result
// (unchanged when extending it fails).
template <MemorySource Source>
SmallString<Source> operator+(SmallString<Source>&& left, std::string_view right)
{
    left.Append(right);
    return std::move(left);
}

template <MemorySource Source>
SmallString<Source> operator+(SmallString<Source>&& left, const SmallString<Source>& right)
{
    left.Append(right.View());
    return std::move(left);
}

} // namespace pyq
