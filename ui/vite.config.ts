import { defineConfig } from 'vite';

// The native build embeds whatever lands in outDir: index.html, the entry module and the modules
// of views that load when first visited, one style sheet, and the files of public/.
export default defineConfig({
  base: '/',
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rollupOptions: {
      // Libraries marked "use client" for server renderers; meaningless in a single bundle.
      onwarn(warning, warn) {
        if (warning.code !== 'MODULE_LEVEL_DIRECTIVE') warn(warning);
      },
      output: {
        // Letters and digits only, so the names stay plain in URLs and in the embedded table.
        hashCharacters: 'base36',
        entryFileNames: 'assets/index-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: (asset) =>
          asset.names.some((n) => n.endsWith('.css'))
            ? 'assets/index-[hash][extname]'
            : 'assets/[name]-[hash][extname]',
      },
    },
  },
});
