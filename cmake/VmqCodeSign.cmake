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
foreach(pair "VMQuor8:VMQuor8" "vmqe_engine:ZORA19.dll" "vmqe_driver:ZORA1964.sys" "vmq_filter_dll:VMQFilter.DLL"
    "vmqf_minifilter:VMQuorFlt.sys")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 module)
  list(GET pair 1 file)
  if(TARGET ${module})
    add_custom_command(OUTPUT ${VMQ_BIN_DIR}/${file}.sig
      COMMAND sh ${CMAKE_SOURCE_DIR}/tools/codesign/sign.sh ${VMQ_SIGNING_DIR} ${VMQ_BIN_DIR}/${file}
      DEPENDS ${module} ${VMQ_SIGNING_DIR}/signer.pem ${CMAKE_SOURCE_DIR}/tools/codesign/sign.sh
      VERBATIM)
    list(APPEND vmq_signatures ${VMQ_BIN_DIR}/${file}.sig)
  endif()
endforeach()
add_custom_target(vmq_module_signatures ALL DEPENDS ${vmq_signatures} ${vmq_anchor})
