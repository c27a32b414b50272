# libwebm's parser as one relocatable object whose operator new and delete
# are the allocation hooks of webm-allocator.cc (included by CodecsBuild.cmake
# for Linux). C++ allocates through global operators that cannot be replaced
# for one library alone, so the parser becomes a closed unit:
#  - compiled as C++20, where std::string's members are instantiated in the
#    parser's own objects instead of coming from libstdc++.so, so that
#    everything the parser allocates it also frees through the same hooks;
#  - linked into one object without section groups, its calls to the global
#    operators renamed to the hooks;
#  - every weak definition made local (but vtables and type information), so
#    that neither the plug-in's nor the parser's inline copies of a template
#    replace the other's.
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
file(WRITE ${island}/Makefile "CXX = c++\nCXXFLAGS = -std=c++20 -O2 -g0 -fPIC -w -I${parser_dir}/include -I${parser_dir}\n"
                              "all: ${object_list} allocator.o\n${rules}"
                              "allocator.o: ${CMAKE_CURRENT_LIST_DIR}/webm-allocator.cc\n\t$(CXX) $(CXXFLAGS) -c $< -o $@\n")
run(${island} make -s -j${JOBS})

run(${island} ld -r --force-group-allocation -o parser.o ${objects})
# Itanium names of the operators the parser may call.
file(WRITE ${island}/renames.txt "_Znwm webm_hooked_new\n_Znam webm_hooked_new_array\n"
     "_ZnwmRKSt9nothrow_t webm_hooked_new_nothrow\n_ZnamRKSt9nothrow_t webm_hooked_new_array_nothrow\n"
     "_ZdlPv webm_hooked_delete\n_ZdaPv webm_hooked_delete_array\n"
     "_ZdlPvm webm_hooked_delete_sized\n_ZdaPvm webm_hooked_delete_array_sized\n")
run(${island} objcopy --redefine-syms=renames.txt parser.o)
run(${island} ld -r --force-group-allocation -o island.o parser.o allocator.o)

execute_process(COMMAND nm --defined-only island.o WORKING_DIRECTORY ${island} OUTPUT_VARIABLE defined)
string(REGEX MATCHALL "[^\n]+" lines "${defined}")
set(localize "")
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-f]* ([WVu]) (.+)$")
        set(name ${CMAKE_MATCH_2})
        if(NOT name MATCHES "^_ZT[VIS]")
            string(APPEND localize "${name}\n")
        endif()
    elseif(line MATCHES "^[0-9a-f]* [TDBR] (.+)$")
        set(name ${CMAKE_MATCH_1})
        if(NOT name MATCHES "^(_ZN4webm|_ZNK4webm|_ZT[VIS]N4webm|webm_set_allocator$)")
            string(APPEND localize "${name}\n")
        endif()
    endif()
endforeach()
file(WRITE ${island}/localize.txt "${localize}")
run(${island} objcopy --localize-symbols=localize.txt island.o)

execute_process(COMMAND nm -u island.o WORKING_DIRECTORY ${island} OUTPUT_VARIABLE undefined)
if(undefined MATCHES "(^|\n) *U (_Zn[wa][^\n]*|_Zd[la][^\n]*)\n")
    message(FATAL_ERROR "libwebm's parser still allocates outside its hooks: ${CMAKE_MATCH_2}")
endif()

run(${island} ar rcs ${PREFIX}/lib/libwebm_parser.a island.o)
file(COPY ${parser_dir}/include/webm DESTINATION ${PREFIX}/include)
