# Proves the layering check catches what it is for: builds a small tree with
# one planted upward include per rule of Layers.txt, next to includes the
# rules allow, runs the check on it and expects exactly the planted ones to
# be reported. Then removes them and expects the tree to pass.
#   cmake -DCHECKER=<CheckLayering.cmake> -DTABLE=<Layers.txt> -DWORK=<scratch folder> -P LayeringSelfTest.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
foreach(folder Runtime/Jobs Runtime/Core Runtime/PreloadManager Runtime/GfxDevice/opengles Runtime/Graphics/Mesh Runtime/Shaders
               FaceCore/NeuralNet FaceCore/Tracker/Tests FaceBridge/Tracker Tools/TrackerFixtures
               Platform/Vestrel Platform/Dispatch Platform/Pelmar ScriptAPI MakeupScripts cmake)
  file(MAKE_DIRECTORY ${WORK}/${folder})
endforeach()

function(plant file)
  set(text "")
  foreach(include IN LISTS ARGN)
    string(APPEND text "#include \"${include}\"\n")
  endforeach()
  file(WRITE ${WORK}/${file} "${text}int x;\n")
endfunction()

# What the rules allow.
set(allowed_files
    "Runtime/Jobs/Allowed.cpp|Runtime/Jobs/JobQueue.h,Platform/Dispatch/Dispatch.h,cmake/Helper.h,Local.h"
    "Runtime/PreloadManager/AllowedSeam.cpp|Runtime/GfxDevice/AsyncUploadManager.h,Runtime/Jobs/JobQueue.h"
    "Runtime/GfxDevice/AllowedFormat.cpp|Runtime/Graphics/Format.h,Runtime/Jobs/JobQueue.h"
    "Runtime/GfxDevice/opengles/AllowedDevice.cpp|Runtime/GfxDevice/GfxDevice.h,Platform/Dispatch/Dispatch.h"
    "Runtime/Graphics/Mesh/AllowedDevice.cpp|Runtime/GfxDevice/GfxDevice.h,Runtime/Shaders/Material.h"
    "FaceCore/NeuralNet/INNModel.h|FaceCore/NeuralNet/NNData.h,Runtime/Jobs/JobQueue.h"
    "FaceCore/Tracker/Tests/AllowedTests.cpp|Tools/TrackerFixtures/TrackerFixtures.h,FaceCore/NeuralNet/INNModel.h"
    "FaceBridge/Tracker/Allowed.cpp|FaceCore/NeuralNet/INNModel.h,Runtime/Jobs/JobQueue.h"
    "Platform/Vestrel/Allowed.cpp|FaceCore/NeuralNet/INNModel.h,Platform/Dispatch/Dispatch.h"
    "MakeupScripts/Allowed.cpp|ScriptAPI/Camera.h,Platform/Pelmar/ScriptCore.h"
    "Tools/TrackerFixtures/Allowed.cpp|FaceBridge/Tracker/FaceTracker.h,Runtime/Jobs/JobQueue.h")
# One upward include each: file|include.
set(planted
    "Runtime/Jobs/UpToFaceCore.cpp|FaceCore/NeuralNet/INNModel.h"
    "Runtime/Core/UpToGfxDevice.cpp|Runtime/GfxDevice/GfxDevice.h"
    "Runtime/Core/UpToShaders.cpp|Runtime/Shaders/Material.h"
    "Runtime/PreloadManager/BeyondItsSeam.cpp|Runtime/GfxDevice/GfxDevice.h"
    "Runtime/GfxDevice/UpToTextures.cpp|Runtime/Graphics/Texture.h"
    "Runtime/GfxDevice/opengles/UpToShaders.cpp|Runtime/Shaders/Material.h"
    "Runtime/Jobs/UpToFaceBridge.cpp|FaceBridge/Tracker/FaceTracker.h"
    "Runtime/Jobs/UpToTools.cpp|Tools/TrackerFixtures/TrackerFixtures.h"
    "FaceCore/NeuralNet/UpToFaceBridge.cpp|FaceBridge/Tracker/FaceTracker.h"
    "FaceCore/NeuralNet/UpToTools.cpp|Tools/TrackerFixtures/TrackerFixtures.h"
    "Platform/Dispatch/UpToRuntime.cpp|Runtime/Jobs/JobQueue.h"
    "Platform/Vestrel/BeyondItsInterface.cpp|FaceCore/Tracker/KalethTracker.h"
    "Platform/Pelmar/UpToRuntime.cpp|Runtime/Jobs/JobQueue.h"
    "ScriptAPI/UpToRuntime.cpp|Runtime/Jobs/JobQueue.h"
    "MakeupScripts/UpToFaceBridge.cpp|FaceBridge/Tracker/FaceTracker.h")

foreach(entry IN LISTS allowed_files planted)
  string(REPLACE "|" ";" parts "${entry}")
  list(POP_FRONT parts file)
  string(REPLACE "," ";" includes "${parts}")
  plant(${file} ${includes})
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -DTABLE=${TABLE} -P ${CHECKER}
                RESULT_VARIABLE result ERROR_VARIABLE report OUTPUT_VARIABLE out)
set(failures "")
if(result EQUAL 0)
  list(APPEND failures "the check passed a tree with upward includes")
endif()
foreach(entry IN LISTS planted)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 include)
  string(FIND "${report}" "${file} includes ${include}" at)
  if(at EQUAL -1)
    list(APPEND failures "not reported: ${file} includes ${include}")
  endif()
endforeach()
foreach(entry IN LISTS allowed_files)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 file)
  string(FIND "${report}" "${file} includes" at)
  if(NOT at EQUAL -1)
    list(APPEND failures "reported although allowed: ${file}")
  endif()
endforeach()

# Without the planted files the same tree passes.
foreach(entry IN LISTS planted)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 file)
  file(REMOVE ${WORK}/${file})
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -DTABLE=${TABLE} -P ${CHECKER}
                RESULT_VARIABLE clean_result ERROR_VARIABLE clean_report OUTPUT_QUIET)
if(NOT clean_result EQUAL 0)
  list(APPEND failures "the check failed a tree without upward includes:\n${clean_report}")
endif()

# A file in a top-level folder no rule names is reported too.
file(MAKE_DIRECTORY ${WORK}/Unlisted)
file(WRITE ${WORK}/Unlisted/New.cpp "int y;\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -DTABLE=${TABLE} -P ${CHECKER}
                RESULT_VARIABLE unlisted_result ERROR_VARIABLE unlisted_report OUTPUT_QUIET)
string(FIND "${unlisted_report}" "no rule covers Unlisted/New.cpp" at)
if(unlisted_result EQUAL 0 OR at EQUAL -1)
  list(APPEND failures "a file no rule covers was not reported")
endif()

if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "layering self-test:\n  ${text}\n--- report of the planted tree ---\n${report}")
endif()
message(STATUS "layering self-test: all planted upward includes reported, allowed ones passed")
