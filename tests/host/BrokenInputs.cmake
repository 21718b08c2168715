# Leaves in WORK_DIR the broken inputs that the tool's failure cases use.

file (MAKE_DIRECTORY "${WORK_DIR}/Fake.vst3")
file (WRITE "${WORK_DIR}/not-a-wav.wav" "RIFF0000WAVEfmt 0000")

# A real header whose data chunk claims more samples than the file holds.
execute_process (COMMAND head -c 300 "${WORK_DIR}/${WAV_TO_TRUNCATE}"
                 OUTPUT_FILE "${WORK_DIR}/truncated.wav"
                 RESULT_VARIABLE result)

if (NOT result EQUAL 0)
    message (FATAL_ERROR "cannot truncate ${WAV_TO_TRUNCATE}")
endif ()
