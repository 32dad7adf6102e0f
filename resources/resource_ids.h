#pragma once
// Identifiers of the resources that resources/CMakeLists.txt embeds in the
// installer's programs (quillon_add_installer_resources).

// Icon group of the program and of its windows (large and small sizes).
#define IDI_QUILLON 145
// The skin: a 7z archive of the window markup files and their images, of
// the resource type QUILLON_SKIN_RESOURCE_TYPE.
#define IDR_SKIN_ARCHIVE 147
#define QUILLON_SKIN_RESOURCE_TYPE L"ZIPRES"
