# Makes a two-second clip with ffmpeg in WORK_DIR (emptied first) and runs
# the host of the C API: HOST [ARGS...] CLIP WORK_DIR.
#
# -D HOST=...     the program
# -D ARGS=...     arguments before the clip (a list; may be empty)
# -D WORK_DIR=... a scratch folder
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(clip ${WORK_DIR}/clip.mp4)
execute_process(COMMAND ffmpeg -hide_banner -loglevel error -y
  -f lavfi -i testsrc2=size=320x240:rate=25:duration=2
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 96k -shortest ${clip}
  RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ffmpeg could not make the clip: ${err}")
endif()
execute_process(COMMAND ${HOST} ${ARGS} ${clip} ${WORK_DIR}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${HOST} failed (${status}):\n${out}\n${err}")
endif()
