import { defineConfig, loadEnv } from 'vite';
import { compressedCopies } from './scripts/compressed-copies.mjs';
import { DEFAULT_PASSWORD_SALT, defaultPasswordDigest } from './scripts/default-password.mjs';

// The page is served from whatever folder the board's registry names as the
// document root, so every asset is addressed relative to index.html.
export default defineConfig(({ mode }) => {
  // The call catalogue comes from the build: TOLVI_CALLS names it (an absolute
  // path), else the one in the default build folder.
  const calls = loadEnv(mode, '.', 'TOLVI_').TOLVI_CALLS || new URL('../build/tolvi-calls.json', import.meta.url).pathname;
  return {
    base: './',
    resolve: { alias: { 'tolvi-calls': calls } },
    server: { fs: { allow: ['.', calls] } },
    esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
    plugins: [compressedCopies()],
    define: {
      __DEFAULT_PASSWORD_DIGEST__: JSON.stringify(defaultPasswordDigest()),
      __DEFAULT_PASSWORD_SALT__: JSON.stringify(DEFAULT_PASSWORD_SALT),
    },
    build: {
      outDir: 'dist',
      emptyOutDir: true,
      target: 'es2020',
      assetsInlineLimit: 0,
      modulePreload: { polyfill: false },
      reportCompressedSize: false,
    },
  };
});
