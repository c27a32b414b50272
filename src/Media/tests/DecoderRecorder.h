/*
 * Records in memory what a decoder reports, so tests can compare it once decoding is done. Each
 * picture is copied row by row out of the decoder's strided planes into one byte vector, so the
 * recording no longer depends on the decoder's buffers or strides. Audio samples are appended per
 * channel, and the size of each report is kept apart so a test can find where a report starts.
 * Every push is made under one mutex, so callbacks from several threads can record; the public
 * vectors are read with no lock.
 */
#pragma once

#include <sondrel/MediaInterfaces.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sondrel::testing {

using namespace velmor::media;

// Copies what a decoder reports: pictures as packed 8-bit 4:2:0 planes of the
// displayed size (Y, U, V, then A when the frame has alpha), audio as planes.
class DecoderRecorder : public IDecoderCallbacks {
public:
    struct Picture {
        int32_t Width;
        int32_t Height;
        bool HasAlpha;
        float Timestamp;
        std::vector<uint8_t> Bytes;
    };

    void OnVideoFrame(IDecoder*, const VideoFrame* frame) override
    {
        Picture picture{ frame->DisplayWidth, frame->DisplayHeight, frame->PlaneA != nullptr, frame->Timestamp, {} };
        // Chroma sizes round up, so an odd width of 5 gives chroma rows 3 bytes wide.
        const int32_t chromaWidth = (frame->DisplayWidth + 1) / 2, chromaHeight = (frame->DisplayHeight + 1) / 2;
        auto copy = [&](const uint8_t* plane, int32_t stride, int32_t width, int32_t height) {
            // Only width bytes of each row are kept, which drops the padding between width and
            // stride.
            for (int32_t y = 0; y < height; ++y)
                picture.Bytes.insert(picture.Bytes.end(), plane + ptrdiff_t(y) * stride,
                                     plane + ptrdiff_t(y) * stride + width);
        };
        copy(frame->PlaneY, frame->StrideY, frame->DisplayWidth, frame->DisplayHeight);
        copy(frame->PlaneU, frame->StrideU, chromaWidth, chromaHeight);
        copy(frame->PlaneV, frame->StrideV, chromaWidth, chromaHeight);
        if (frame->PlaneA)
            copy(frame->PlaneA, frame->StrideA, frame->DisplayWidth, frame->DisplayHeight);
        // The copy is made before the lock is taken, so the mutex is held only for the push.
        std::lock_guard lock(m_Mutex);
        Pictures.push_back(std::move(picture));
    }

    void OnAudioFrame(IDecoder*, const AudioFrame* frame) override
    {
        std::lock_guard lock(m_Mutex);
        // The channel list grows to the largest channel count seen and never shrinks.
        if (Samples.size() < frame->Channels)
            Samples.resize(frame->Channels);
        for (uint32_t c = 0; c < frame->Channels; ++c)
            Samples[c].insert(Samples[c].end(), frame->Planes[c], frame->Planes[c] + frame->SamplesPerChannel);
        AudioFrames.push_back(frame->SamplesPerChannel);
    }

    void OnError(IDecoder*, const char* message) override
    {
        std::lock_guard lock(m_Mutex);
        Errors.emplace_back(message);
    }

    std::vector<Picture> Pictures;
    std::vector<std::vector<float>> Samples; // per channel
    std::vector<uint32_t> AudioFrames;       // samples per channel of each report
    std::vector<std::string> Errors;

private:
    std::mutex m_Mutex;
};

} // namespace sondrel::testing
