# Copies a layout set into a project's layout copy when the project has none yet.
if(NOT EXISTS "${TARGET}")
  file(COPY "${SOURCE}/" DESTINATION "${TARGET}")
endif()
