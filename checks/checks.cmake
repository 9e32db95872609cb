# The launcher wrapper variable is named after this build's target triple.
target_compile_definitions(intake_checks PRIVATE
  "INTAKE_RUNNER_VARIABLE=\"${INTAKE_RUNNER_VARIABLE}\"")
