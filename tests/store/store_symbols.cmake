# The file store's objects define the system's names of the store at global scope, each of
# them; whatever else they define is the store's own and lies in namespace store, so that no
# helper passes for one of the system's names. Checked with the host's nm.
#   -DNM= -DOBJECTS=a.o|b.o
set(system_names
  # mount, creation, saving and recovery
  fs_init fs_create s_SaveFAT s_CheckUsedBlock s_RollBackWrite
  # the RAM state
  k_FreeBlockNum k_UsedBlockNum k_FreeBlockPtr k_ExchangeAddr k_FAT k_Flist k_Fstatus SecureFile k_LogPtr
  k_FailLogPtr k_DataRecover vCMD_OK vCMD_SET
  # file operations and the write path
  s_SearchFile fs_open ex_open s_open fs_close fs_read s_read fs_seek s_seek fs_feof fs_write s_write
  s_WriteBlock s_truncate fs_filesize s_filesize fs_fexist fs_freesize fs_remove s_remove s_removeId
  fs_rename GetFileInfo File_inf_get file_datetime
  # recycling and the recovery from a failed program step
  s_RecycleBlocks s_ExchangePage s_CopySecData s_ProcWriteFail
  # the device layer, its creation messages and the flash primitives
  s_EraseSector s_WriteFlash s_WriteFlashFailed s_CheckFlash s_fInitStart s_fEraseSector s_fStartPercent
  flash_block_erase setor_erase word_program block_write block_program l_memcpy
  # the configuration pages
  save_page_circle read_page_circle Config_inf_read Config_inf_write)

string(REPLACE "|" ";" OBJECTS "${OBJECTS}")
# Strong definitions only: inline variables of the headers (weak or unique) belong to no file.
execute_process(COMMAND ${NM} -C -g --defined-only ${OBJECTS} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "${NM} failed")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(defined)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ [TDBR] ([^(]+)")
    list(APPEND defined "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES defined)
# The compiler's and the instrumentation's own symbols, and the hardware seam's inline parts.
list(FILTER defined EXCLUDE REGEX "^(__|_GLOBAL_|hw::|std::)")

set(own ${defined})
list(FILTER own INCLUDE REGEX "^store::")
set(other ${defined})
list(REMOVE_ITEM other ${own} ${system_names})
set(missing ${system_names})
list(REMOVE_ITEM missing ${defined})
if(other OR missing)
  message(FATAL_ERROR "the store defines at global scope also [${other}] and lacks the system's [${missing}]")
endif()
list(LENGTH own own_count)
message(STATUS "the store defines the system's names and ${own_count} of its own in namespace store")
