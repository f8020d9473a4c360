# The command model: strings, arguments, environment changes, standard
# stream requests and the Debug forms.
zel_test(command_model_test command_model_test.cpp)
# Spawning: both roads, their failures, and what the child sees.
zel_test(command_spawn_test command_spawn_test.cpp INTERNAL)
# The program-facing builder against Python's subprocess.
zel_test(command_front_test command_front_test.cpp)
# The environment lock around children and exec of the current process.
zel_test(command_exec_test command_exec_test.cpp)
# Faults injected into the socket pair to the forked child, the process
# limit on both roads.
zel_test(command_faults_test command_faults_test.cpp)
