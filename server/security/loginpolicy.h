#pragma once
// How hard the server makes guessing passwords: how many refused logins in a row a user or a
// client address may have before further logins of it are refused outright for a while, and how
// that while grows (doubling per further refusal, up to a ceiling). Plain value type.

namespace quenda::server {

struct LoginPolicy {
    int freeUserFailures = 5;      // refusals of one user before the first lockout
    int freeAddressFailures = 20;  // refusals from one address before the first lockout
    int firstLockoutSeconds = 2;
    int maxLockoutSeconds = 900;
    int forgetAfterSeconds = 3600;  // a quiet hour clears the count
};

}  // namespace quenda::server
