/*
 * Cuts a byte stream into a list of sizes and hands each piece to a demultiplexer as its own
 * ProcessData call. This lets tests check that parsing gives the same result wherever the calls
 * split the data.
 */
#pragma once

#include "MediaBytes.h"

#include <sondrel/MediaInterfaces.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace sondrel::testing {

// Ways of cutting a stream into ProcessData calls.
struct FeedPattern {
    std::string Name;
    std::vector<size_t> Pieces(size_t total) const
    {
        std::vector<size_t> pieces;
        std::mt19937 random(Seed);
        size_t done = 0;
        while (done < total) {
            // A nonzero Fixed gives that size every time; zero draws sizes from 1 to 700 from an
            // mt19937 seeded with Seed, so the same seed always gives the same cuts.
            size_t piece = Fixed ? Fixed : std::uniform_int_distribution<size_t>(1, 700)(random);
            // The last piece is clipped, so a total of 10000 with Fixed 4096 gives 4096, 4096 and
            // 1808; an empty stream gives no pieces.
            piece = std::min(piece, total - done);
            pieces.push_back(piece);
            done += piece;
        }
        return pieces;
    }
    size_t Fixed; // 0: random pieces
    unsigned Seed = 0;
};

inline std::vector<FeedPattern> AllFeedPatterns()
{
    // SIZE_MAX makes "whole" a single piece of any length.
    return { { "whole", SIZE_MAX }, { "4KiB", 4096 }, { "1byte", 1 }, { "random1", 0, 1 }, { "random2", 0, 2 } };
}

inline void Feed(velmor::media::IDemuxer& demuxer, const Bytes& stream, const FeedPattern& pattern)
{
    size_t offset = 0;
    for (size_t piece : pattern.Pieces(stream.size())) {
        // A copy per call: the demultiplexer may not keep the caller's bytes.
        const Bytes copy(stream.begin() + ptrdiff_t(offset), stream.begin() + ptrdiff_t(offset + piece));
        demuxer.ProcessData(copy.data(), copy.size());
        offset += piece;
    }
}

} // namespace sondrel::testing
