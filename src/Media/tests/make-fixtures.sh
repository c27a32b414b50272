#!/usr/bin/env bash
# Makes the media plug-in's test fixtures with ffmpeg: small encoded clips and
# what ffmpeg's own decoders make of them (raw planes, float samples).
# Usage: make-fixtures.sh <output folder>
set -euo pipefail
out="$1"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

video="testsrc=size=128x96:rate=10"
alpha="testsrc=size=128x96:rate=10,format=yuva420p,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='X*2'"
tone="sine=frequency=440:sample_rate=44100"

# H.264 Constrained Baseline: faststart, fragmented, fragmented with AAC.
h264=(-c:v libx264 -profile:v baseline -pix_fmt yuv420p -bf 0 -g 5 -frames:v 12)
ff -f lavfi -i "$video" "${h264[@]}" -movflags +faststart h264_faststart.mp4
ff -f lavfi -i "$video" "${h264[@]}" -movflags frag_keyframe+empty_moov h264_fragmented.mp4
ff -f lavfi -i "$video" -f lavfi -i "$tone" "${h264[@]}" -c:a aac -b:a 64k -t 1.2 \
    -movflags frag_keyframe+empty_moov h264_aac_fragmented.mp4

# VP8 and VP9 with Vorbis, with alpha, VP9 with two tile columns, Vorbis alone.
ff -f lavfi -i "$video" -f lavfi -i "$tone" -c:v libvpx -pix_fmt yuv420p -b:v 200k -c:a libvorbis -t 1.2 vp8_vorbis.webm
ff -f lavfi -i "$video" -f lavfi -i "$tone" -c:v libvpx-vp9 -pix_fmt yuv420p -b:v 200k -c:a libvorbis -t 1.2 vp9_vorbis.webm
ff -f lavfi -i "$alpha" -c:v libvpx -pix_fmt yuva420p -b:v 200k -auto-alt-ref 0 -frames:v 8 vp8_alpha.webm
ff -f lavfi -i "$alpha" -c:v libvpx-vp9 -pix_fmt yuva420p -b:v 200k -frames:v 8 vp9_alpha.webm
ff -f lavfi -i "testsrc=size=640x360:rate=10" -c:v libvpx-vp9 -pix_fmt yuv420p -tile-columns 1 -threads 2 -b:v 300k -frames:v 6 \
    vp9_tiles.webm
ff -f lavfi -i "$tone" -c:a libvorbis -t 1.0 vorbis.webm
# Stereo Vorbis, 440 Hz left and 660 Hz right (the player's audio tests).
ff -f lavfi -i "$tone" -f lavfi -i "sine=frequency=660:sample_rate=44100" -filter_complex "[0:a][1:a]amerge=inputs=2" \
    -c:a libvorbis -t 1.0 vorbis_stereo.webm
ff -f lavfi -i "testsrc=size=64x48:rate=10" -c:v libvpx -pix_fmt yuv420p -frames:v 2 vp8_small.webm

# MP3: stereo 44.1 kHz and mono MPEG-2 (22.05 kHz), no Info frame, no ID3 tag.
mp3=(-c:a libmp3lame -write_xing 0 -id3v2_version 0 -write_id3v1 0 -t 1.0)
ff -f lavfi -i "$tone" -ac 2 -ar 44100 "${mp3[@]}" stereo44.mp3
ff -f lavfi -i "sine=frequency=300:sample_rate=22050" -ac 1 -ar 22050 "${mp3[@]}" mono22.mp3

# What ffmpeg decodes: raw 8-bit 4:2:0 planes (with alpha for the alpha clips;
# libvpx's own decoders there, as only they read the alpha stream), float samples.
for clip in h264_faststart.mp4 h264_fragmented.mp4 h264_aac_fragmented.mp4 vp8_vorbis.webm vp9_vorbis.webm \
    vp9_tiles.webm; do
    ff -i "$clip" -map 0:v -f rawvideo -pix_fmt yuv420p "$clip.yuv"
done
ff -c:v libvpx -i vp8_alpha.webm -f rawvideo -pix_fmt yuva420p vp8_alpha.webm.yuva
ff -c:v libvpx-vp9 -i vp9_alpha.webm -f rawvideo -pix_fmt yuva420p vp9_alpha.webm.yuva
for clip in vorbis.webm vp8_vorbis.webm; do
    ff -i "$clip" -map 0:a -f f32le -c:a pcm_f32le "$clip.f32"
done
for clip in stereo44.mp3 mono22.mp3; do
    ff -c:a mp3float -i "$clip" -f f32le -c:a pcm_f32le "$clip.f32"
done
touch done
