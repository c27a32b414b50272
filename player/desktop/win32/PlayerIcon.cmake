# Writes OUTPUT, a resource script holding the player's window icon as
# resource 101: one image of 32 by 32 and one of 64 by 64 pixels, drawn here
# (a ring in the window's clear colour around a light disc, transparent
# outside), so the build needs no image file or tool. The images are written
# as raw icon resources (type 3) and their group (type 14), as windres reads
# an .ico file into: 32-bit device-independent bitmaps of twice the height
# (the colour rows bottom-up, then the all-zero mask rows).
# Run with cmake -DOUTPUT=<file> -P.

set(sizes 32 64)

# Appends the 16-bit words of `value` (`bytes` of 2 or 4, little-endian) to `out_var`.
function(append_words out_var value bytes)
    set(words ${${out_var}})
    math(EXPR low "${value} & 0xFFFF" OUTPUT_FORMAT HEXADECIMAL)
    list(APPEND words ${low})
    if(bytes EQUAL 4)
        math(EXPR high "(${value} >> 16) & 0xFFFF" OUTPUT_FORMAT HEXADECIMAL)
        list(APPEND words ${high})
    endif()
    set(${out_var} ${words} PARENT_SCOPE)
endfunction()

# Sets `out_var` to the words of the image of `size` pixels.
function(icon_image size out_var)
    set(words "")
    math(EXPR height "${size} * 2")
    math(EXPR pixel_bytes "${size} * ${size} * 4")
    math(EXPR mask_bytes "(${size} + 31) / 32 * 4 * ${size}")
    math(EXPR image_bytes "${pixel_bytes} + ${mask_bytes}")
    foreach(field 40:4 ${size}:4 ${height}:4 1:2 32:2 0:4 ${image_bytes}:4 0:4 0:4 0:4 0:4)
        string(REPLACE ":" ";" field ${field})
        append_words(words ${field})
    endforeach()
    # Squared distances from the centre in half pixels, to keep to integers:
    # the edge's middle is at size squared.
    math(EXPR outer "${size} * ${size} * 9 / 10")
    math(EXPR inner "${size} * ${size} * 4 / 10")
    math(EXPR last "${size} - 1")
    foreach(row RANGE ${last})
        foreach(column RANGE ${last})
            math(EXPR dx "2 * ${column} + 1 - ${size}")
            math(EXPR dy "2 * ${row} + 1 - ${size}")
            math(EXPR distance "${dx} * ${dx} + ${dy} * ${dy}")
            if(distance GREATER outer)
                list(APPEND words 0x0 0x0) # transparent
            elseif(distance GREATER inner)
                list(APPEND words 0x2040 0xFF80) # B 0x40, G 0x20, R 0x80, opaque
            else()
                list(APPEND words 0xE0F0 0xFFF0) # B 0xF0, G 0xE0, R 0xF0, opaque
            endif()
        endforeach()
    endforeach()
    math(EXPR mask_words "${mask_bytes} / 2")
    foreach(i RANGE 1 ${mask_words})
        list(APPEND words 0x0)
    endforeach()
    set(${out_var} ${words} PARENT_SCOPE)
endfunction()

# Writes `words` as a braced block, sixteen to a line.
function(rc_block words out_var)
    set(text "{\n")
    set(line "")
    set(count 0)
    list(LENGTH words total)
    foreach(word IN LISTS words)
        math(EXPR count "${count} + 1")
        string(APPEND line " ${word}")
        if(count LESS total)
            string(APPEND line ",")
        endif()
        math(EXPR column "${count} % 16")
        if(column EQUAL 0 OR count EQUAL total)
            string(APPEND text "${line}\n")
            set(line "")
        endif()
    endforeach()
    set(${out_var} "${text}}\n" PARENT_SCOPE)
endfunction()

set(rc "// Made by PlayerIcon.cmake.\n")
set(group "")
append_words(group 0 2)
append_words(group 1 2)
list(LENGTH sizes count)
append_words(group ${count} 2)
set(id 1)
foreach(size IN LISTS sizes)
    icon_image(${size} image)
    list(LENGTH image image_words)
    math(EXPR image_bytes "${image_words} * 2")
    rc_block("${image}" block)
    string(APPEND rc "${id} 3\n${block}")
    # Width and height in one word, no palette, one plane, 32 bits, the size, the id.
    math(EXPR extent "${size} | (${size} << 8)")
    append_words(group ${extent} 2)
    append_words(group 0 2)
    append_words(group 1 2)
    append_words(group 32 2)
    append_words(group ${image_bytes} 4)
    append_words(group ${id} 2)
    math(EXPR id "${id} + 1")
endforeach()
rc_block("${group}" block)
string(APPEND rc "101 14\n${block}")
file(WRITE ${OUTPUT}.new "${rc}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
