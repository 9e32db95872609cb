# The commands of the README's "Usage" and "Using it in CI" sections, and
# the transcripts of every section, run as written against this build (and
# the Windows build for the PowerShell step, under Wine): a README command
# that stops working, or output that drifts from its transcript, fails here.
if(NOT WIN32 AND TARGET new_alarm_intake AND TARGET jov AND INTAKE_README_RUNNER)
  add_test(NAME readme_usage_commands COMMAND ${INTAKE_README_RUNNER} "Usage")
  add_test(NAME readme_ci_commands COMMAND ${INTAKE_README_RUNNER} "Using it in CI")
  # Every transcript of the README, against what the program prints now.
  add_test(NAME readme_transcripts COMMAND ${INTAKE_README_RUNNER} "*" --transcripts)
  set_tests_properties(readme_usage_commands readme_ci_commands readme_transcripts PROPERTIES
    LABELS "e2e;reference")
  if(TEST host_wineserver_start)
    # The PowerShell step runs the Windows checker under Wine.
    set_tests_properties(readme_ci_commands PROPERTIES
      LABELS "e2e;reference;wine" FIXTURES_REQUIRED host_wine ENVIRONMENT "WINEDEBUG=-all")
  endif()
endif()
