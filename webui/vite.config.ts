import { defineConfig, loadEnv } from 'vite';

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
