# What ships. Component "runtime" is the app folder's own part, everything a game folder needs
# beside its package.json and www/: it goes to lib/arbora, and `arbora-pack export` copies that
# folder as a whole. Component "tools" holds arbora-pack for developers.
include(GNUInstallDirs)
set(ARBORA_INSTALL_RUNTIME_DIR ${CMAKE_INSTALL_LIBDIR}/arbora CACHE STRING
    "Where the runtime files go below the install prefix; arbora-pack export looks for them at ../<this> from its own folder")

if(TARGET arbora)
  install(TARGETS arbora arbora-start RUNTIME DESTINATION ${ARBORA_INSTALL_RUNTIME_DIR}
          COMPONENT runtime)
  install(TARGETS arbora_webkit trellis
          LIBRARY DESTINATION ${ARBORA_INSTALL_RUNTIME_DIR} COMPONENT runtime)
  install(TARGETS arbora_webext
          LIBRARY DESTINATION ${ARBORA_INSTALL_RUNTIME_DIR}/arbora-webext COMPONENT runtime)
  # What installing the runtime needs built; a target that copies it (the demo) depends on these.
  set(ARBORA_RUNTIME_TARGETS arbora arbora-start arbora_webkit trellis arbora_webext)
  # The download module ships only with a download address: without one it is never loaded.
  if(NOT ARBORA_RUNTIME_DOWNLOAD_URL STREQUAL "")
    install(TARGETS arbora_download
            LIBRARY DESTINATION ${ARBORA_INSTALL_RUNTIME_DIR} COMPONENT runtime)
    list(APPEND ARBORA_RUNTIME_TARGETS arbora_download)
  endif()
endif()
install(TARGETS arbora-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(TARGETS arbora-single-starter RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/arbora-pack
        COMPONENT tools)

# arbora-pack export finds the runtime relative to its own installed folder.
file(RELATIVE_PATH ARBORA_RUNTIME_FROM_TOOLS /prefix/${CMAKE_INSTALL_BINDIR}
     /prefix/${ARBORA_INSTALL_RUNTIME_DIR})
target_compile_definitions(arbora-pack PRIVATE ARBORA_RUNTIME_FROM_TOOLS="${ARBORA_RUNTIME_FROM_TOOLS}")
file(RELATIVE_PATH ARBORA_STARTER_FROM_TOOLS /prefix/${CMAKE_INSTALL_BINDIR}
     /prefix/${CMAKE_INSTALL_LIBEXECDIR}/arbora-pack/arbora-single-starter)
target_compile_definitions(arbora-pack PRIVATE ARBORA_STARTER_FROM_TOOLS="${ARBORA_STARTER_FROM_TOOLS}")
