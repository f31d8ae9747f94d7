# Each library exposes only its own folder: a root of its own under the build tree holds one link,
# named as the folder is in include lines ("core" for "core/src/state.hpp"), so a header resolves
# only where the library that owns it is linked, and a layer that reaches past its links does not
# build. There is no project-wide include path.
include_guard(GLOBAL)

# pelbrook_include_root(TARGET PUBLIC|PRIVATE FOLDER): TARGET (and with PUBLIC its dependants)
# includes the headers under FOLDER, a path relative to the source tree.
function(pelbrook_include_root target visibility folder)
  string(MAKE_C_IDENTIFIER ${folder} id)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${id})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} ${visibility} ${root})
endfunction()
