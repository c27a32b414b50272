#pragma once

// Every recorded command, declared once. The ids and sizes are part of the
// stored `.rend` format: never renumber, resize or reuse an id.
//
//   LIVE(id, Name, size)  a command that writers produce; Name is also its record struct.
//   RETIRED(id, Name)     an id kept for old captures; nothing writes it and it has no size.
//
// Expanded into the RecordedCommandType enum, the size and name tables and
// the typed dispatch of the record walker.
#define MIRZEL_RECORDED_COMMANDS(LIVE, RETIRED)        \
    LIVE(0, FillRectCommand, 48)                       \
    LIVE(1, FillCircleCommand, 48)                     \
    LIVE(2, FillRoundedRectCommand, 64)                \
    LIVE(3, FillEllipseCommand, 48)                    \
    LIVE(4, FillQuadCommand, 80)                       \
    LIVE(5, ClearCommand, 32)                          \
    LIVE(6, ClipRectCommand, 32)                       \
    LIVE(7, StrokeRectCommand, 48)                     \
    LIVE(8, StrokeCircleCommand, 48)                   \
    LIVE(9, StrokeRoundedRectCommand, 64)              \
    LIVE(10, StrokeEllipseCommand, 48)                 \
    RETIRED(11, DeprecatedDrawImageCommand)            \
    LIVE(12, DrawImageCommand, 64)                     \
    LIVE(13, DrawTextRunCommand, 80)                   \
    RETIRED(14, RetiredCommand14)                      \
    LIVE(15, DrawTextCommand, 112)                     \
    LIVE(16, ResetClipCommand, 16)                     \
    LIVE(17, ClipQuadCommand, 64)                      \
    LIVE(18, ClipRoundedRectCommand, 48)               \
    LIVE(19, ClipCircleCommand, 32)                    \
    LIVE(20, ClipImageCommand, 64)                     \
    LIVE(21, ClipImageExCommand, 80)                   \
    LIVE(22, ClipPathCommand, 32)                      \
    LIVE(23, SetTransformCommand, 80)                  \
    LIVE(24, DrawSublayerCommand, 208)                 \
    RETIRED(25, RetiredCommand25)                      \
    LIVE(26, ApplyBlurEffectCommand, 16)               \
    RETIRED(27, RetiredCommand27)                      \
    RETIRED(28, RetiredCommand28)                      \
    RETIRED(29, RetiredCommand29)                      \
    RETIRED(30, RetiredCommand30)                      \
    RETIRED(31, RetiredCommand31)                      \
    RETIRED(32, RetiredCommand32)                      \
    LIVE(33, DrawImageRepeatedCommand, 96)             \
    LIVE(34, FillPathCommand, 48)                      \
    LIVE(35, StrokePathCommand, 80)                    \
    LIVE(36, DrawYUVAImageCommand, 80)                 \
    LIVE(37, ClipRectWithScissorsCommand, 32)          \
    RETIRED(38, RetiredCommand38)                      \
    RETIRED(39, RetiredCommand39)                      \
    LIVE(40, PushMarkerCommand, 16)                    \
    LIVE(41, PopMarkerCommand, 16)                     \
    RETIRED(42, RetiredCommand42)                      \
    LIVE(43, ApplyBlurEffectInRectCommand, 32)         \
    LIVE(44, DrawCommandBufferCommand, 16)             \
    RETIRED(45, RetiredCommand45)                      \
    RETIRED(46, RetiredCommand46)                      \
    LIVE(47, FillHairlineRectCommand, 48)              \
    RETIRED(48, RetiredCommand48)                      \
    LIVE(49, DrawImageRoundedCommand, 80)              \
    LIVE(50, DrawImageCircleCommand, 64)               \
    LIVE(51, DrawImageEllipseCommand, 64)              \
    LIVE(52, DrawImageRoundedExCommand, 96)            \
    LIVE(53, DrawImageRectCommand, 80)                 \
    LIVE(54, FillRectWithShaderCommand, 64)            \
    LIVE(55, FillRectWithRepeatedShaderCommand, 112)   \
    LIVE(56, DrawImageAtCommand, 48)                   \
    LIVE(57, DrawImageCircleExCommand, 80)             \
    LIVE(58, DrawImageEllipseExCommand, 80)
