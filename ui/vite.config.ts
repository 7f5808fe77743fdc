// Builds the page into exactly five files: index.html, one hashed script,
// one hashed stylesheet and the two variable fonts, all under /assets/.
// The C++ build compresses that folder into the program.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig, type Plugin } from 'vite';

const here = path.dirname(fileURLToPath(import.meta.url));

// Build settings the page shows. The CMake build writes them to a JSON file
// named by DORV_PAGE_SETTINGS; a plain `npm run build` uses the same
// defaults as the CMake cache.
interface PageSettings {
  productName: string;
  version: string;
  hostedService: string;
  exampleChartHost: string;
  website: string;
}

const defaultSettings: PageSettings = {
  productName: 'Dorv',
  version: '0.4.1',
  hostedService: 'https://app.dorv.dev',
  exampleChartHost: 'charts.example.com',
  website: 'https://dorv.dev',
};

function readSettings(): PageSettings {
  const file = process.env.DORV_PAGE_SETTINGS;
  if (!file) return defaultSettings;
  const given = JSON.parse(fs.readFileSync(file, 'utf8')) as Partial<PageSettings>;
  const settings = { ...defaultSettings, ...given };
  for (const [key, value] of Object.entries(settings)) {
    if (typeof value !== 'string') throw new Error(`page setting ${key} must be a text`);
  }
  return settings;
}

const escapeAttribute = (text: string) =>
  text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

// Fills the {{name}} markers of index.html with build settings, escaped for
// attribute values. An unknown marker fails the build.
function settingsInMarkup(settings: PageSettings): Plugin {
  const values: Record<string, string> = {
    hostedService: settings.hostedService,
    exampleChartUrl: `https://${settings.exampleChartHost}/dorv.json`,
  };
  return {
    name: 'dorv-settings-in-markup',
    transformIndexHtml: {
      order: 'pre',
      handler: (html) =>
        html.replace(/\{\{(\w+)\}\}/g, (_, name: string) => {
          const value = values[name];
          if (value === undefined)
            throw new Error(`index.html names an unknown setting {{${name}}}`);
          return escapeAttribute(value);
        }),
    },
  };
}

// The fonts are asked for with the document, in parallel with the script and
// the stylesheet: the first layout then finds them in memory and sets the
// page in them at once, instead of matching every fallback family of the
// font stacks against the system's fonts and laying the page out again when
// the fonts arrive.
function preloadFonts(): Plugin {
  return {
    name: 'dorv-preload-fonts',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler: (_html, context) =>
        Object.values(context.bundle ?? {})
          .filter((file) => file.type === 'asset' && file.fileName.endsWith('.woff2'))
          .map((file) => file.fileName)
          .sort()
          .map((fileName) => ({
            tag: 'link',
            attrs: {
              rel: 'preload',
              href: `/${fileName}`,
              as: 'font',
              type: 'font/woff2',
              crossorigin: '',
            },
            injectTo: 'head' as const,
          })),
    },
  };
}

const settings = readSettings();

export default defineConfig({
  root: here,
  base: '/',
  publicDir: false,
  resolve: {
    alias: { '@fonts': path.join(here, 'node_modules/geist/dist/fonts') },
  },
  define: {
    __DORV_SETTINGS__: JSON.stringify({
      productName: settings.productName,
      version: settings.version,
      website: settings.website,
    }),
  },
  plugins: [settingsInMarkup(settings), preloadFonts()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // Fonts and artwork stay files or script strings, never data URLs.
    assetsInlineLimit: 0,
    modulePreload: false,
    reportCompressedSize: false,
    rollupOptions: {
      output: { inlineDynamicImports: true },
    },
  },
});
