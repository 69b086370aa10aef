#pragma once
#include <string_view>

#include "plugins/sql/connection.h"
#include "plugins/sql/migration.h"

namespace vespra::sql {

// The table that records applied migrations.
inline constexpr std::string_view kMigrationTable = "_migrations";

// Brings the database up to the last migration of `list`. Before anything is applied it refuses a
// database that recorded an unsuccessful migration, a version the list lacks (a newer release) or
// a checksum that differs from the text of that version; the database then stays as it was. Each
// migration runs in one BEGIN IMMEDIATE transaction together with its record; a failing statement
// rolls the whole migration back. Throws SqlError with a sentence naming the version.
void apply_migrations(Connection& c, const Migrations& list);

}  // namespace vespra::sql
