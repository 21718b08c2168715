# The test host's sources, for its own build and for the Windows one in tests/windows.
set (QUELVORA_TEST_HOST_SOURCES
    CheckCommand.cpp
    CheckReport.cpp
    CommandArguments.cpp
    CompareCommand.cpp
    EncodingChecks.cpp
    EncodingReference.cpp
    Expectations.cpp
    HostedEditorWindow.cpp
    HostedPlugin.cpp
    IdentityChecks.cpp
    InstanceCommand.cpp
    LayoutChecks.cpp
    Main.cpp
    MakeTestWavCommand.cpp
    ParameterChecks.cpp
    RenderCommand.cpp
    RulesCommand.cpp
    StateChecks.cpp
    TestSignal.cpp
    WavFiles.cpp)

# It reads each thread's CPU time from /proc.
if (NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
    list (APPEND QUELVORA_TEST_HOST_SOURCES IdleCostCommand.cpp)
endif ()

list (TRANSFORM QUELVORA_TEST_HOST_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
