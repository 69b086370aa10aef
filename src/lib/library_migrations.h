#pragma once
#include "plugins/sql/connection_string.h"
#include "plugins/sql/migration.h"

namespace vespra {

// The library's six schema migrations, versions 1 to 6, handed to the SQL plugin under
// sql::kLibraryDb. Their SQL texts must never change once released: every library records a
// checksum of each text it ran.
const sql::Migrations& library_migrations();

}  // namespace vespra
