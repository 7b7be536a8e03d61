# Writes a data folder with every kind of altered layout, then prints what
# the reader finds in its scene file.
execute_process(COMMAND ${WRITER} ${OUT}
    --old-layout GameObject:reorder --old-layout GameObject:retype:m_Layer=UInt16 --old-layout GameObject:drop:m_Tag
    --old-layout GameObject:extra:m_Legacy=int --old-layout Transform:rename:m_LocalPosition=m_Position
  RESULT_VARIABLE written)
if(NOT written EQUAL 0)
  message(FATAL_ERROR "writing the old-layout folder failed: ${written}")
endif()
execute_process(COMMAND ${INFO} ${OUT}/level0 RESULT_VARIABLE read)
if(NOT read EQUAL 0)
  message(FATAL_ERROR "the old-layout scene does not open: ${read}")
endif()
