# Read by ctest after the discovered tests: those that time the answer
# of a printing run.
set_tests_properties(
  print_service_result.a_signal_in_the_first_second_of_a_request_ends_the_run_at_once
  print_service_result.the_break_key_while_the_document_is_unanswered_is_a_break
  print_service_result.the_break_key_while_printing_in_a_shells_job_leaves_the_shell
  PROPERTIES RUN_SERIAL TRUE)
