#pragma once

namespace mirzel {

// What a decoder reads from an image's header.
struct ImageDimensions {
    int Width = 0;
    int Height = 0;
    int Channels = 0; // channels in the file
};

} // namespace mirzel
