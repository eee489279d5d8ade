/*
 * Derives the token digest with the shared upper-case MD5 helper.
 */
#include "core/ovixcast2/hash_token.h"

#include "core/ovixcast2/md5_context.h"

std::string hashToken(const std::string& token) { return md5HexUpper(token); }
