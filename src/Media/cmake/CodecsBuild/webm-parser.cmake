# libwebm's parser as a closed unit whose operator new and delete are the
# allocation hooks of webm-allocator.cc (included by CodecsBuild.cmake). C++
# allocates through global operators that cannot be replaced for one library
# alone, so:
#  - the parser is compiled as C++20, where std::string's members are
#    instantiated in the parser's own objects instead of coming from the C++
#    library, so that everything the parser allocates it also frees through
#    the same hooks;
#  - its calls to the global operators are renamed to the hooks;
#  - its own copies of inline functions and templates (but vtables and type
#    information) are kept apart from the plug-in's, so that neither replaces
#    the other's. On Linux the parser is linked into one object without
#    section groups whose weak definitions are made local. On Windows the
#    objects stay apart (a relocatable link of PE objects breaks the unwind
#    tables that exceptions need) and those definitions get names of their
#    own in every object instead.
# Installs lib/libwebm_parser.a and include/webm/.
set(parser_dir ${SOURCE_libwebm}/webm_parser)
set(island ${WORK}/webm-parser)
file(MAKE_DIRECTORY ${island})
file(GLOB sources ${parser_dir}/src/*.cc)
set(objects "")
set(rules "")
foreach(source IN LISTS sources)
    get_filename_component(name ${source} NAME_WE)
    list(APPEND objects ${name}.o)
    string(APPEND rules "${name}.o: ${source}\n\t$(CXX) $(CXXFLAGS) -c $< -o $@\n")
endforeach()
list(JOIN objects " " object_list)
if(SYSTEM STREQUAL "windows")
    set(cxx ${CXX_COMPILER})
    set(pic "")
    set(size_t y) # in Itanium names: unsigned long long
else()
    set(cxx c++)
    set(pic -fPIC)
    set(size_t m) # unsigned long
endif()
file(WRITE ${island}/Makefile "CXX = ${cxx}\nCXXFLAGS = -std=c++20 -O2 -g0 ${pic} -w -I${parser_dir}/include -I${parser_dir}\n"
                              "all: ${object_list} allocator.o\n${rules}"
                              "allocator.o: ${CMAKE_CURRENT_LIST_DIR}/webm-allocator.cc\n\t$(CXX) $(CXXFLAGS) -c $< -o $@\n")
run(${island} make -s -j${JOBS})

# Itanium names of the operators the parser may call.
file(WRITE ${island}/renames.txt "_Znw${size_t} webm_hooked_new\n_Zna${size_t} webm_hooked_new_array\n"
     "_Znw${size_t}RKSt9nothrow_t webm_hooked_new_nothrow\n_Zna${size_t}RKSt9nothrow_t webm_hooked_new_array_nothrow\n"
     "_ZdlPv webm_hooked_delete\n_ZdaPv webm_hooked_delete_array\n"
     "_ZdlPv${size_t} webm_hooked_delete_sized\n_ZdaPv${size_t} webm_hooked_delete_array_sized\n")
if(SYSTEM STREQUAL "windows")
    foreach(object IN LISTS objects)
        run(${island} ${binutils}objcopy --redefine-syms=renames.txt ${object})
    endforeach()
    set(island_objects ${objects} allocator.o)
else()
    run(${island} ld -r --force-group-allocation -o parser.o ${objects})
    run(${island} objcopy --redefine-syms=renames.txt parser.o)
    run(${island} ld -r --force-group-allocation -o island.o parser.o allocator.o)
    set(island_objects island.o)
endif()

# Hidden: every definition of the parser but vtables, type information and
# the out-of-line functions and data of libwebm's namespace.
if(SYSTEM STREQUAL "windows")
    execute_process(COMMAND ${binutils}objdump -h ${island_objects} WORKING_DIRECTORY ${island} OUTPUT_VARIABLE sections)
    string(REGEX MATCHALL "\\(COMDAT [^ ]+ " leaders "${sections}")
    list(TRANSFORM leaders REPLACE "^\\(COMDAT (.+) $" "\\1")
endif()
execute_process(COMMAND ${binutils}nm --defined-only ${island_objects} WORKING_DIRECTORY ${island} OUTPUT_VARIABLE defined)
string(REGEX MATCHALL "[^\n]+" lines "${defined}")
set(hidden "")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[0-9a-f]* ([WVuTDBR]) (.+)$")
        continue()
    endif()
    set(name ${CMAKE_MATCH_2})
    if(SYSTEM STREQUAL "windows")
        list(FIND leaders ${name} index)
        set(inline FALSE)
        if(index GREATER_EQUAL 0)
            set(inline TRUE)
        endif()
    else()
        string(REGEX MATCH "^[WVu]$" inline ${CMAKE_MATCH_1})
    endif()
    if(inline AND NOT name MATCHES "^_ZT[VIS]")
        list(APPEND hidden ${name})
    elseif(NOT inline AND NOT name MATCHES "^(_ZN4webm|_ZNK4webm|_ZT[VIS]N4webm|webm_set_allocator$)")
        list(APPEND hidden ${name})
    endif()
endforeach()
list(REMOVE_DUPLICATES hidden)
if(SYSTEM STREQUAL "windows")
    list(TRANSFORM hidden REPLACE "^(.+)$" "\\1 sondrel_webm_\\1")
    list(JOIN hidden "\n" renames)
    file(WRITE ${island}/hide.txt "${renames}\n")
    foreach(object IN LISTS island_objects)
        run(${island} ${binutils}objcopy --redefine-syms=hide.txt ${object})
    endforeach()
else()
    list(JOIN hidden "\n" names)
    file(WRITE ${island}/hide.txt "${names}\n")
    run(${island} objcopy --localize-symbols=hide.txt island.o)
endif()

execute_process(COMMAND ${binutils}nm -u ${island_objects} WORKING_DIRECTORY ${island} OUTPUT_VARIABLE undefined)
if(undefined MATCHES "(^|\n) *U (_Zn[wa][^\n]*|_Zd[la][^\n]*)\n")
    message(FATAL_ERROR "libwebm's parser still allocates outside its hooks: ${CMAKE_MATCH_2}")
endif()

run(${island} ${binutils}ar rcs ${PREFIX}/lib/libwebm_parser.a ${island_objects})
file(COPY ${parser_dir}/include/webm DESTINATION ${PREFIX}/include)
