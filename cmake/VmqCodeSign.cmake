# The build signs its core modules, so that the start page's self-test can show them as validly
# signed: an anchor and a code-signing identity of its own, made once per build tree (keys 0600,
# never in the source tree), and a detached signature "<module>.sig" beside each module.
# An installation brings the maker's anchor and signatures instead.
set(VMQ_CODE_SIGNER_NAME "Velmorande Code Signing")
set(VMQ_SIGNING_DIR ${CMAKE_BINARY_DIR}/codesign)
set(vmq_anchor ${VMQ_BIN_DIR}/codesign-anchor.pem)

add_custom_command(OUTPUT ${VMQ_SIGNING_DIR}/signer.pem ${vmq_anchor}
  COMMAND sh ${CMAKE_SOURCE_DIR}/tools/codesign/make-identity.sh ${VMQ_SIGNING_DIR} ${vmq_anchor}
    ${VMQ_CODE_SIGNER_NAME}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/codesign/make-identity.sh
  COMMENT "Making the build's code-signing anchor"
  VERBATIM)

set(vmq_signatures)
foreach(module VMQuor8 vmqe_engine vmqe_driver vmq_filter_dll vmqf_minifilter)
  if(TARGET ${module})
    add_custom_command(OUTPUT $<TARGET_FILE:${module}>.sig
      COMMAND sh ${CMAKE_SOURCE_DIR}/tools/codesign/sign.sh ${VMQ_SIGNING_DIR} $<TARGET_FILE:${module}>
      DEPENDS ${module} ${VMQ_SIGNING_DIR}/signer.pem ${CMAKE_SOURCE_DIR}/tools/codesign/sign.sh
      VERBATIM)
    list(APPEND vmq_signatures $<TARGET_FILE:${module}>.sig)
  endif()
endforeach()
add_custom_target(vmq_module_signatures ALL DEPENDS ${vmq_signatures} ${vmq_anchor})
