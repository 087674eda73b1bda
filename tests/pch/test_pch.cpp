// The translation unit whose precompiled header every test program reuses.
