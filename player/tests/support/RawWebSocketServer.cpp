/*
 * Implements the platform-independent half of a scripted websocket peer: the opening handshake,
 * frame encoding and decoding, and echoing. Every read goes through ReadExactly, which serves
 * bytes from m_Buffered before asking the platform's Receive for another chunk of up to 4096
 * bytes. Bytes that arrive past what one call needs therefore wait for the next call. Writes go
 * straight to the platform's SendRaw. A script must call ReadHandshake before Header or Accept,
 * since both read m_Handshake.
 */
#include "support/RawWebSocketServer.h"

#include <libwebsockets.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string AcceptKey(const std::string& key)
{
    // The key is joined with the fixed string the websocket handshake defines, hashed with SHA-1,
    // and the 20-byte digest is base64 encoded into the accept value.
    const std::string joined = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[20];
    lws_SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    char encoded[64];
    lws_b64_encode_string(reinterpret_cast<const char*>(digest), 20, encoded, sizeof encoded);
    return encoded;
}

} // namespace

// Copies from m_Buffered first and receives only when it is empty. Each Receive gets the full
// time-out, so the whole call can take longer than timeoutMs. On failure, bytes already copied
// into `data` are consumed and not returned to the buffer.
bool RawPeer::ReadExactly(void* data, size_t size, int timeoutMs)
{
    auto* out = static_cast<char*>(data);
    while (size > 0) {
        if (!m_Buffered.empty()) {
            const size_t n = std::min(size, m_Buffered.size());
            std::memcpy(out, m_Buffered.data(), n);
            m_Buffered.erase(0, n);
            out += n;
            size -= n;
            continue;
        }
        char chunk[4096];
        const long got = Receive(chunk, timeoutMs);
        // Both a time-out (-1) and the end of the stream (0) end the read.
        if (got <= 0)
            return false;
        m_Buffered.append(chunk, static_cast<size_t>(got));
    }
    return true;
}

// Reads one byte at a time so the header stops exactly at the blank line. Any frame bytes received
// in the same chunk stay in m_Buffered for ReadFrame.
bool RawPeer::ReadHandshake()
{
    while (m_Handshake.find("\r\n\r\n") == std::string::npos) {
        char c = 0;
        // A request longer than 64 KiB without a blank line is given up on, as is one stalled for
        // 5 seconds between bytes.
        if (!ReadExactly(&c, 1, 5000) || m_Handshake.size() > 65536)
            return false;
        m_Handshake += c;
    }
    return true;
}

std::string RawPeer::Header(const std::string& name) const
{
    // Only the search is done on a lowered copy. The value is cut from the original text, so its
    // case is kept.
    const std::string lower = Lower(m_Handshake);
    const size_t at = lower.find("\r\n" + Lower(name) + ":");
    if (at == std::string::npos)
        return "<none>";
    // Skips the "\r\n" (2) and the colon (1) around the name. For "\r\nHost: a" found at 10, the
    // value starts at 10 + 3 + 4 = 17 and leading spaces are stepped over.
    size_t start = at + 3 + name.size();
    while (start < m_Handshake.size() && m_Handshake[start] == ' ')
        ++start;
    // The handshake always ends in "\r\n\r\n", so a line end is found for the last header too.
    return m_Handshake.substr(start, m_Handshake.find("\r\n", start) - start);
}

void RawPeer::Accept(const std::string& protocol)
{
    std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Accept: " +
                         AcceptKey(Header("Sec-WebSocket-Key")) + "\r\n";
    if (!protocol.empty())
        answer += "Sec-WebSocket-Protocol: " + protocol + "\r\n";
    SendRaw(answer + "\r\n");
}

void RawPeer::SendFrame(uint8_t first, const std::string& payload, bool masked, std::optional<uint64_t> announced)
{
    const uint64_t length = announced.value_or(payload.size());
    std::string frame(1, static_cast<char>(first));
    const char maskBit = masked ? static_cast<char>(0x80) : 0;
    // The length field takes three forms. Under 126 it fits the second byte. Below 65536 it is
    // marked 126 and followed by 2 big-endian bytes, so 300 becomes 126, 0x01, 0x2C. Anything
    // larger is marked 127 and followed by 8 bytes.
    if (length < 126) {
        frame += static_cast<char>(maskBit | static_cast<char>(length));
    } else if (length < 65536) {
        frame += static_cast<char>(maskBit | 126);
        frame += static_cast<char>(length >> 8);
        frame += static_cast<char>(length & 0xFF);
    } else {
        frame += static_cast<char>(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((length >> shift) & 0xFF);
    }
    std::string body = payload;
    if (masked) {
        // A fixed mask is enough here: the server only needs frames that are masked, not
        // unpredictable.
        const char mask[4] = {0x11, 0x22, 0x33, 0x44};
        frame.append(mask, 4);
        for (size_t i = 0; i < body.size(); ++i)
            body[i] = static_cast<char>(body[i] ^ mask[i % 4]);
    }
    SendRaw(frame + body);
}

std::optional<RawPeer::Frame> RawPeer::ReadFrame(int timeoutMs)
{
    unsigned char head[2];
    if (!ReadExactly(head, 2, timeoutMs))
        return std::nullopt;
    Frame frame;
    frame.Final = (head[0] & 0x80) != 0;
    frame.Opcode = head[0] & 0x0F;
    // The low 7 bits hold the length or the 126/127 marker for a 2- or 8-byte big-endian
    // extension, as in SendFrame.
    uint64_t length = head[1] & 0x7F;
    if (length == 126 || length == 127) {
        unsigned char extended[8];
        const size_t bytes = length == 126 ? 2 : 8;
        if (!ReadExactly(extended, bytes, timeoutMs))
            return std::nullopt;
        length = 0;
        for (size_t i = 0; i < bytes; ++i)
            length = (length << 8) | extended[i];
    }
    // An unmasked frame keeps this zero-filled mask, so the XOR below leaves its payload
    // unchanged.
    unsigned char mask[4] = {};
    if ((head[1] & 0x80) && !ReadExactly(mask, 4, timeoutMs))
        return std::nullopt;
    // Frames announcing more than 64 MiB are refused before anything is allocated or read.
    if (length > (64u << 20))
        return std::nullopt;
    frame.Payload.resize(length);
    if (length && !ReadExactly(frame.Payload.data(), length, timeoutMs))
        return std::nullopt;
    for (size_t i = 0; i < frame.Payload.size(); ++i)
        frame.Payload[i] = static_cast<char>(frame.Payload[i] ^ mask[i % 4]);
    return frame;
}

void RawPeer::Echo(int timeoutMs)
{
    // Ends when ReadFrame gives nothing, whether from a time-out, a closed connection or an
    // oversized frame.
    while (auto frame = ReadFrame(timeoutMs)) {
        // A close frame (opcode 8) is answered with a final close (0x88) carrying the same
        // payload, and echoing stops.
        if (frame->Opcode == 8) {
            SendFrame(0x88, frame->Payload);
            return;
        }
        // A ping (opcode 9) is answered with a final pong (0x8A) carrying the ping's payload.
        if (frame->Opcode == 9) {
            SendFrame(0x8A, frame->Payload);
            continue;
        }
        // Text, binary and continuation frames are echoed with their opcode and FIN bit as
        // received, so a fragmented message is echoed fragment by fragment.
        SendFrame(static_cast<uint8_t>((frame->Final ? 0x80 : 0) | frame->Opcode), frame->Payload);
    }
}

// Discards whatever the peer still sends. Receive maps read errors to 0, so an error also counts
// as closed. Only a time-out gives false.
bool RawPeer::WaitClosed(int timeoutMs)
{
    for (;;) {
        char chunk[4096];
        const long got = Receive(chunk, timeoutMs);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
    }
}

bool RawPeer::ClosesBeforeSending(int timeoutMs)
{
    // Bytes already buffered mean the peer has sent something.
    if (!m_Buffered.empty())
        return false;
    char chunk[4096];
    const long got = Receive(chunk, timeoutMs);
    // Received data is kept so the script's later reads still see it.
    if (got > 0)
        m_Buffered.append(chunk, static_cast<size_t>(got));
    return got == 0;
}

// Delegates with an empty certificate, which selects plain TCP.
RawWebSocketServer::RawWebSocketServer(Script script)
    : RawWebSocketServer(std::move(script), "", "")
{
}

std::string RawWebSocketServer::URL(const std::string& path) const
{
    return (m_Tls ? "wss://127.0.0.1:" : "ws://127.0.0.1:") + std::to_string(m_Port) + path;
}
