# Every fuzz target as <name>:<library it drives>, in one list: fuzz/CMakeLists.txt builds them and
# tests/fuzz runs each one, so a new target is named here only.
set(VX_FUZZ_TARGETS
  xml_load:vx_xml xml_c14n:vx_xml xml_signature:vx_xmlsig_xades asn1:vx_foundation base64_pem:vx_crypto key_loaders:vx_crypto
  certificate:vx_pki pem:vx_pki pkcs12:vx_pki pkcs7:vx_pki pkcs7_content:vx_pki key_files:vx_pki
  pdf_objects:vx_pdf pdf_load:vx_pdf pdf_sign:vx_pdf
  script:vx_script data_packet:vx_data zip:vx_rtl ini:vx_rtl
  user_sql:vx_data zip_entry:vx_rtl
  template_reader:vx_report_template)
