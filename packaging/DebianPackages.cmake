# The two Debian packages, made by CPack's DEB generator from the install
# components (scripts/package runs it in a configured build tree):
#   orvane           the programs and everything of packaging/
#   orvane-phonesim  the virtual phone, for tests and demonstrations
# and a -dbgsym package beside each with the debug symbols split off (the
# programs in the packages are stripped). Dependencies come from the binaries
# through dpkg-shlibdeps.

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL orvane phonesim)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The libraries a package depends on are those of the release it was built on,
# so its version names that release (1.6.4~deb12 on Debian 12): packages built
# on two releases never share one name and version, and either sorts below the
# release's own 1.6.4 should a distribution ever carry it.
file(STRINGS /etc/os-release _os_release REGEX "^(ID|VERSION_ID|VERSION_CODENAME)=")
foreach(_line ${_os_release})
  if(_line MATCHES "^([A-Z_]+)=\"?([^\"]*)\"?$")
    set(_os_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endif()
endforeach()
if(_os_ID STREQUAL "debian")
  set(_os_ID deb)
endif()
if(_os_VERSION_ID)
  set(ORVANE_DEB_VERSION ${PROJECT_VERSION}~${_os_ID}${_os_VERSION_ID})
elseif(_os_VERSION_CODENAME)
  set(ORVANE_DEB_VERSION ${PROJECT_VERSION}~${_os_ID}${_os_VERSION_CODENAME})
else()
  set(ORVANE_DEB_VERSION ${PROJECT_VERSION})
endif()
string(REGEX REPLACE "[^A-Za-z0-9.+~]" "" ORVANE_DEB_VERSION "${ORVANE_DEB_VERSION}")
set(CPACK_DEBIAN_PACKAGE_VERSION ${ORVANE_DEB_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "The Orvane developers <developers@orvane.invalid>")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://orvane.github.io/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_ORVANE_PACKAGE_NAME orvane)
# Loaded at run time, so no binary names them: Qt's platform plugins (the
# windows start on none without them, and libqt6gui6 only recommends them) and
# the Arial-compatible fonts the dialogs are laid out for (with a minimal
# system's fonts alone their labels are cut). dpkg-shlibdeps adds the libraries.
# udev applies the rules `orvane-cli udev-rules --install` writes; a Korean
# font draws the About dialog's OK button ("확인"), boxes without one.
set(CPACK_DEBIAN_ORVANE_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation")
set(CPACK_DEBIAN_ORVANE_PACKAGE_RECOMMENDS "udev, fonts-nanum | fonts-noto-cjk")
set(CPACK_DEBIAN_ORVANE_PACKAGE_SUGGESTS orvane-phonesim)
set(CPACK_COMPONENT_ORVANE_DESCRIPTION
  "write boot loader, OS and modem images into a phone\n\
Orvane writes new firmware into a phone in one run: the application\n\
processor's boot loader (EBOOT) and its operating-system image (PDA) over\n\
the boot loader's USB download interface, then the modem image (PHONE) over\n\
the USB-serial port the phone shows in its modem download mode.\n\
.\n\
This package holds the engineering downloader (orvane), the user upgrader\n\
(ktr-z35q-upgrader) and the command line (orvane-cli), with their manual\n\
pages and shell completion. A template of the udev rules is in\n\
/usr/share/doc/orvane; `orvane-cli udev-rules` writes the rules for the\n\
phone models of devices.ini.")

set(CPACK_DEBIAN_PHONESIM_PACKAGE_NAME orvane-phonesim)
set(CPACK_DEBIAN_PHONESIM_PACKAGE_SECTION devel)
set(CPACK_COMPONENT_PHONESIM_DESCRIPTION
  "virtual phone for testing orvane\n\
A phone's boot loader and modem download agent on a virtual device bus (a\n\
directory of links to pseudo-terminals): the programs of orvane write it\n\
as they write a real phone, and it checks everything it receives and\n\
writes a report. For tests and demonstrations.")

include(CPack)
