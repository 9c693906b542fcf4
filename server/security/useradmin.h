#pragma once
// Administration of users and their rights: what `quenda-appserver user` and the demo data do.
// Passwords go in only as salted slow hashes. One thread at a time per call.

#include <QString>

namespace quenda::server {

class Database;

class UserAdmin {
public:
    explicit UserAdmin(Database& db) : db_(db) {}

    // Adds the user (code upper-cased) or updates its name and type when it exists.
    void addUser(const QString& code, const QString& name, const QString& type);
    // Throws quenda::Exception when the user does not exist or the password is empty.
    void setPassword(const QString& code, const QString& password, int iterations);
    // Throws quenda::Exception when the company or the program does not exist.
    void grantCompany(const QString& code, int company);
    void grantProgram(const QString& code, const QString& program);
    // Disables or enables the user; a disabled user cannot log in and every open session of the
    // user ends now. Throws quenda::Exception when the user does not exist. Returns the number of
    // sessions ended.
    int setEnabled(const QString& code, bool enabled);
    // Adds the program to the program master when it is missing.
    void ensureProgram(const QString& program, const QString& name, const QString& path);

private:
    Database& db_;
};

}  // namespace quenda::server
