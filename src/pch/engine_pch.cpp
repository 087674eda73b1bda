// The translation unit whose precompiled header every library reuses.
