# KestrelBolt.ffs and KestrelBolt.fv next to KestrelBolt.efi: the driver as an integrator
# adds it to a firmware volume.
#
# The file's name is the module's own file GUID (MODULE_FILE_GUID in
# Include/KestrelBoltSettings.h, also the caller id of its reports). The SMM dispatcher
# loads it once these three are installed. The first two are the services the image
# entry cannot do without (without either the image fails and leaves nothing behind):
#   EFI_SMM_BASE2_PROTOCOL   F4CCBFB7-F6E0-47FD-9DD4-10A8F150C191  gives the SMM services
#                            table, through which every allocation and install goes
#   EFI_SMM_ACCESS2_PROTOCOL C2702B74-800C-4131-8746-8FB5B89CE4AC  describes SMRAM, which
#                            the pool release needs to tell SMRAM buffers from others
# The third is the platform's way to the controller:
#   REGISTER_ACCESS_PROTOCOL E3D76BCF-CD68-48FA-A55F-D9E49DFB38C4  turns the SMBus
#                            function's address into its configuration registers; the
#                            entry looks it up once and never again, so a driver dispatched
#                            before the platform module that provides it could never reach
#                            the controller (every Execute would answer EFI_TIMEOUT)
# Everything else the driver looks up is optional and left out, so that its absence
# cannot keep the driver from loading: the variable and status-code protocols, the TSC
# frequency table, the HOB list.
set(KBOLT_FILE_GUID 59287178-59B2-49CA-BC63-532B12EA2C53)
set(KBOLT_FILE_DEPEX F4CCBFB7-F6E0-47FD-9DD4-10A8F150C191 C2702B74-800C-4131-8746-8FB5B89CE4AC
  E3D76BCF-CD68-48FA-A55F-D9E49DFB38C4)
set(KBOLT_FFS_FILE ${KBOLT_IMAGE_DIR}/KestrelBolt.ffs CACHE FILEPATH "The driver as an FFS file")
set(KBOLT_FV_FILE ${KBOLT_IMAGE_DIR}/KestrelBolt.fv CACHE FILEPATH "A volume holding KestrelBolt.ffs")

kbolt_add_ffs(TARGET kbolt_ffs_file
  GUID ${KBOLT_FILE_GUID} TYPE smm DEPEX ${KBOLT_FILE_DEPEX}
  IMAGE ${KBOLT_EFI_IMAGE} NAME KestrelBolt VERSION 1.0
  OUTPUT ${KBOLT_FFS_FILE} DEPENDS kbolt_image)
kbolt_add_fv(TARGET kbolt_fv_file OUTPUT ${KBOLT_FV_FILE} FILES kbolt_ffs_file)

# KestrelBoltDxe.ffs: the DXE driver (EFI_FV_FILETYPE_DRIVER with a DXE dependency section),
# for the DXE volume. The DXE dispatcher loads it once the platform's register-access
# protocol is in the DXE database, for the same reason as above; it needs nothing else.
set(KBOLT_DXE_FILE_GUID 5A61A5A1-5A03-4D5E-9AD7-676FDAB05B31)
set(KBOLT_DXE_FFS_FILE ${KBOLT_IMAGE_DIR}/KestrelBoltDxe.ffs CACHE FILEPATH
  "The DXE driver as an FFS file")
kbolt_add_ffs(TARGET kbolt_dxe_ffs_file
  GUID ${KBOLT_DXE_FILE_GUID} TYPE driver DEPEX E3D76BCF-CD68-48FA-A55F-D9E49DFB38C4
  IMAGE ${KBOLT_IMAGE_DIR}/KestrelBoltDxe.efi NAME KestrelBoltDxe VERSION 1.0
  OUTPUT ${KBOLT_DXE_FFS_FILE} DEPENDS kbolt_image)

# KestrelBoltPei.ffs: the PEIM (EFI_FV_FILETYPE_PEIM with a PEI dependency section), for the
# PEI volume. The PEI core dispatches it once the platform's register-access interface is
# installed as a PPI under the same GUID, for the same reason as above.
set(KBOLT_PEI_FILE_GUID 8C446EDD-4FAF-40A5-A256-7FF6F2572B71)
set(KBOLT_PEI_FFS_FILE ${KBOLT_IMAGE_DIR}/KestrelBoltPei.ffs CACHE FILEPATH
  "The PEIM as an FFS file")
kbolt_add_ffs(TARGET kbolt_pei_ffs_file
  GUID ${KBOLT_PEI_FILE_GUID} TYPE peim DEPEX E3D76BCF-CD68-48FA-A55F-D9E49DFB38C4
  IMAGE ${KBOLT_IMAGE_DIR}/KestrelBoltPei.efi NAME KestrelBoltPei VERSION 1.0
  OUTPUT ${KBOLT_PEI_FFS_FILE} DEPENDS kbolt_image)
