/*
 * Converts an AuthFile to and from the credential file's JSON text. Encode formats the three
 * times, fills a nested "profile" object and writes the document indented. Decode reads each key
 * through a JsonReader and the nested profile through a second reader, then returns the record
 * only if the reader's Check passes.
 */
#include <nlohmann/json.hpp>

#include "authfile/authfile.h"
#include "util/json.h"

namespace authfile {

util::Result<std::string> Encode(const AuthFile& file) {
  // All three times are formatted before any JSON is built, so a year outside the writable range
  // fails Encode early with no text produced.
  VT_TRY_ASSIGN(std::string access_expires, util::FormatRFC3339Nano(file.AccessExpiresAt));
  VT_TRY_ASSIGN(std::string refresh_expires, util::FormatRFC3339Nano(file.RefreshExpiresAt));
  VT_TRY_ASSIGN(std::string obtained, util::FormatRFC3339Nano(file.ObtainedAt));
  util::Json profile = util::Json::object();
  profile["id"] = file.Profile.ID;
  profile["email"] = file.Profile.Email;
  profile["name"] = file.Profile.Name;
  util::Json doc = util::Json::object();
  doc["token_type"] = file.TokenType;
  doc["access_token"] = file.AccessToken;
  doc["refresh_token"] = file.RefreshToken;
  doc["access_expires_at"] = access_expires;
  doc["refresh_expires_at"] = refresh_expires;
  doc["scope"] = file.Scope;
  doc["profile"] = std::move(profile);
  doc["obtained_at"] = obtained;
  return util::WriteJsonIndented(doc);
}

util::Result<AuthFile> Decode(std::string_view bytes) {
  VT_TRY_ASSIGN(util::JsonReader r, util::JsonReader::Parse(bytes));
  AuthFile file;
  file.TokenType = r.String("token_type");
  file.AccessToken = r.String("access_token");
  file.RefreshToken = r.String("refresh_token");
  file.AccessExpiresAt = r.TimeValue("access_expires_at");
  file.RefreshExpiresAt = r.TimeValue("refresh_expires_at");
  file.Scope = r.String("scope");
  util::JsonReader profile = r.Object("profile");
  file.Profile.ID = profile.String("id");
  file.Profile.Email = profile.String("email");
  file.Profile.Name = profile.String("name");
  file.ObtainedAt = r.TimeValue("obtained_at");
  // Check runs after every field has been read, so a failed read shows up only here.
  VT_TRY(r.Check());
  return file;
}

}  // namespace authfile
