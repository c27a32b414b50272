#pragma once

#include <sondrel/Export.h>
#include <sondrel/MediaRecords.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The five interfaces shared by the engine and the plug-in. The slot order of
// every virtual table (destructor first, then the operations as declared) is
// part of the contract: never reorder or insert.
namespace velmor::media {

class IDecoder;
class IDemuxer;

// Engine side. Called on the thread that runs the decode: an engine task
// thread for the task-based decoders, the caller's thread for H.264. Every
// pointer inside a record is valid during the call only.
class SONDREL_API IDecoderCallbacks {
public:
    IDecoderCallbacks();
    IDecoderCallbacks(const IDecoderCallbacks&);
    IDecoderCallbacks& operator=(const IDecoderCallbacks&);
    virtual ~IDecoderCallbacks();

    virtual void OnVideoFrame(IDecoder* decoder, const VideoFrame* frame) = 0;
    virtual void OnAudioFrame(IDecoder* decoder, const AudioFrame* frame) = 0;
    virtual void OnError(IDecoder* decoder, const char* message) = 0;
};

// Plug-in side. Created by the factories of the plug-in and released through
// Destroy only, never with delete.
class SONDREL_API IDecoder {
public:
    IDecoder();
    IDecoder(const IDecoder&);
    IDecoder& operator=(const IDecoder&);
    virtual ~IDecoder();

    // Waits for queued work, tears the decoder down and frees it. Must not run
    // on a thread that the decoder's queued tasks need to finish.
    virtual void Destroy() = 0;
    // The callbacks object must outlive the decoder; null until set.
    virtual void SetCallbacks(IDecoderCallbacks* callbacks) = 0;
    // Stream setup: MP3 reads a StreamInfo at data; Vorbis parses size bytes of
    // codec private data; the video decoders ignore it.
    virtual void Initialize(const void* data, size_t size) = 0;
    // One access unit. The bytes must stay valid until the decode has run;
    // alpha bytes (VP8/VP9 only) follow at data + size.
    virtual bool Decode(const uint8_t* data, size_t size, float timestamp, size_t alphaSize) = 0;
    // 0 for video decoders, 1 for audio decoders.
    virtual int32_t GetKind() = 0;
};

class SONDREL_API IDemuxer {
public:
    enum TrackType : int32_t { AudioTrack = 0, VideoTrack = 1 };

    struct TrackVideo {
        uint64_t Width;
        uint64_t Height;
    };
    struct TrackAudio {
        int32_t BitDepth;
        int32_t Channels;
        float SampleRate;
    };

    struct Track {
        int32_t Type;
        uint64_t TrackNumber;
        char Codec[32];
        const uint8_t* CodecPrivate;
        uint64_t CodecPrivateSize;
        // Which member holds depends on Type.
        union {
            TrackVideo Video;
            TrackAudio Audio;
        };
    };

    struct Frame {
        const uint8_t* Data;
        uint64_t Size;
        const uint8_t* AlphaData;
        uint64_t AlphaSize;
        uint64_t TrackNumber;
        float Timestamp; // milliseconds
        uint8_t IsKeyFrame;
    };

    IDemuxer();
    IDemuxer(const IDemuxer&);
    IDemuxer& operator=(const IDemuxer&);
    virtual ~IDemuxer();

    virtual void Destroy() = 0;
    virtual void SetPlaybackCallbacks(class IDemuxerPlaybackCallbacks* callbacks) = 0;
    // Their presence switches the MP4 demultiplexer to seek mode.
    virtual void SetSeekCallbacks(class IDemuxerSeekCallbacks* callbacks) = 0;
    // Appends the next bytes of the stream (copied as needed) and reports what
    // they complete, on the caller's thread.
    virtual void ProcessData(const uint8_t* data, size_t size) = 0;
    // MP4: parses a whole movie box handed back by the engine; WebM: nothing.
    virtual void ProcessHeaderBox(const uint8_t* data, size_t size) = 0;
    // WebM: forgets parser state and buffered bytes (after a seek); MP4: nothing.
    virtual void Reset() = 0;
};

// Engine side; called from inside ProcessData or ProcessHeaderBox.
class SONDREL_API IDemuxerPlaybackCallbacks {
public:
    IDemuxerPlaybackCallbacks();
    IDemuxerPlaybackCallbacks(const IDemuxerPlaybackCallbacks&);
    IDemuxerPlaybackCallbacks& operator=(const IDemuxerPlaybackCallbacks&);
    virtual ~IDemuxerPlaybackCallbacks();

    virtual void OnDuration(IDemuxer* demuxer, const double* seconds) = 0;
    virtual void OnTrack(IDemuxer* demuxer, const IDemuxer::Track* track) = 0;
    virtual void OnFrames(IDemuxer* demuxer, const IDemuxer::Frame* frames, uint32_t count) = 0;
    virtual void OnParseError(IDemuxer* demuxer) = 0;
};

class SONDREL_API IDemuxerSeekCallbacks {
public:
    IDemuxerSeekCallbacks();
    IDemuxerSeekCallbacks(const IDemuxerSeekCallbacks&);
    IDemuxerSeekCallbacks& operator=(const IDemuxerSeekCallbacks&);
    virtual ~IDemuxerSeekCallbacks();

    virtual void OnSeekEntries(IDemuxer* demuxer, const SeekEntry* entries, uint32_t count) = 0;
    virtual void OnCuePoints(IDemuxer* demuxer, const CuePoint* cues, uint32_t count) = 0;
    virtual void OnUnindexedData(IDemuxer* demuxer) = 0;
    virtual void OnHeaderBox(IDemuxer* demuxer, const uint8_t* data, size_t size) = 0;
};

using Track = IDemuxer::Track;
using Frame = IDemuxer::Frame;

static_assert(sizeof(Track) == 80 && offsetof(Track, TrackNumber) == 8 && offsetof(Track, Codec) == 16 &&
              offsetof(Track, CodecPrivate) == 48 && offsetof(Track, CodecPrivateSize) == 56 &&
              offsetof(Track, Video) == 64 && offsetof(Track, Audio) == 64);
static_assert(offsetof(Track, Video.Height) == 72 && offsetof(Track, Audio.Channels) == 68 &&
              offsetof(Track, Audio.SampleRate) == 72);
static_assert(sizeof(Frame) == 48 && offsetof(Frame, Size) == 8 && offsetof(Frame, AlphaData) == 16 &&
              offsetof(Frame, AlphaSize) == 24 && offsetof(Frame, TrackNumber) == 32 &&
              offsetof(Frame, Timestamp) == 40 && offsetof(Frame, IsKeyFrame) == 44);
static_assert(std::is_trivially_copyable_v<Track> && std::is_trivially_copyable_v<Frame>);

} // namespace velmor::media
