# Builds the Direct3D 11 shader table: each stage's GLSL chunks behind a
# Direct3D prologue, glslang to SPIR-V, spirv-opt to inline and optimise,
# then the translator over all nineteen.
cmake_policy(SET CMP0054 NEW)
# -DTOOL= -DGLSLANG= -DSPIRV_OPT= -DSOURCE_DIR=<gl/shaders> -DRESOLVE=<.glsl> -DWORK_DIR= -DOUTPUT=
set(stages
    "VyxStandardVS:vert:CommonVertex.glsl+StandardVertex.glsl"
    "VyxClearQuadVS:vert:CommonVertex.glsl+ClearQuadVertex.glsl"
    "VyxPathVS:vert:CommonVertex.glsl+PathVertex.glsl"
    "VyxMirzelShaderVS:vert:CommonVertex.glsl+PaintVertex.glsl"
    "GenerateSDFVS:vert:CommonVertex.glsl+GlyphSdfVertex.glsl"
    "AtlasFillPathVS:vert:CommonVertex.glsl+PathAtlasVertex.glsl"
    "VyxStandardPS:frag:CommonFragment.glsl+StandardInputs.glsl+StandardShading.glsl+StandardMain.glsl"
    "VyxClearQuadPS:frag:CommonFragment.glsl+ClearQuadFragment.glsl"
    "VyxStandardRarePS:frag:CommonFragment.glsl+StandardInputs.glsl+RareShading.glsl+RareMain.glsl"
    "VyxStencilPS:frag:CommonFragment.glsl+StencilFragment.glsl"
    "VyxPathPS:frag:CommonFragment.glsl+PathFragment.glsl"
    "VyxStencilPathPS:frag:CommonFragment.glsl+StencilPathFragment.glsl"
    "VyxMirzelShaderPS:frag:CommonFragment.glsl+PaintFragment.glsl"
    "VyxStencilRarePS:frag:CommonFragment.glsl+StandardInputs.glsl+RareShading.glsl+StencilRareMain.glsl"
    "VyxColorMixingPS:frag:CommonFragment.glsl+ColorMixingFragment.glsl"
    "VyxGenerateSDFPS:frag:CommonFragment.glsl+GlyphSdfFragment.glsl"
    "VyxClipMaskPS:frag:CommonFragment.glsl+StandardInputs.glsl+StandardShading.glsl+RareShading.glsl+ClipMaskFragment.glsl"
    "NullPS:frag:CommonFragment.glsl+NullFragment.glsl"
    "ResolveCS:comp:ResolveCompute"
)
# "shared" is a GLSL keyword from 4.30 on; the GL programs use it as a name.
set(prologue_vert "#version 330\n#define VYX_D3D\n#define NOPERSPECTIVE noperspective\n#define shared sharedOffset\n#define VYX_VS_CB_SIZE 512\n")
set(prologue_frag "#version 330\n#define VYX_D3D\n#define NOPERSPECTIVE noperspective\n#define shared sharedOffset\n#define VYX_PS_CB_SIZE 2048\n")
set(prologue_comp "#version 430\n")
file(MAKE_DIRECTORY ${WORK_DIR})
set(spirv_files "")
foreach(stage IN LISTS stages)
    string(REPLACE ":" ";" parts "${stage}")
    list(GET parts 0 name)
    list(GET parts 1 kind)
    list(GET parts 2 chunks)
    set(text "${prologue_${kind}}")
    if(chunks STREQUAL "ResolveCompute")
        file(READ ${RESOLVE} content)
        string(APPEND text "${content}")
    else()
        string(REPLACE "+" ";" files "${chunks}")
        foreach(file IN LISTS files)
            file(READ ${SOURCE_DIR}/${file} content)
            string(APPEND text "${content}")
        endforeach()
    endif()
    set(source ${WORK_DIR}/${name}.${kind})
    file(WRITE ${source} "${text}")
    execute_process(COMMAND ${GLSLANG} -G --auto-map-locations --auto-map-bindings -o ${WORK_DIR}/${name}.spv ${source}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "glslang failed on ${name}:\n${output}")
    endif()
    execute_process(COMMAND ${SPIRV_OPT} -O ${WORK_DIR}/${name}.spv -o ${WORK_DIR}/${name}.opt.spv
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "spirv-opt failed on ${name}:\n${output}")
    endif()
    list(APPEND spirv_files ${WORK_DIR}/${name}.opt.spv)
endforeach()
execute_process(COMMAND ${TOOL} ${OUTPUT}.tmp ${spirv_files} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "The shader translator failed")
endif()
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
