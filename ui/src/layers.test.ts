/// <reference types="node" />
// The page's layers, lowest first: platform (the core's door), lib (helpers no
// feature owns), app (the session and ask()), features (each its own folder),
// layout (the two layouts and the navigation), and the root that mounts them.
// A file imports its own layer or a lower one; a feature imports only its own
// folder among the features; and only ask() reaches the core's AI commands.

import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const LAYERS = ['platform', 'lib', 'app', 'features', 'layout'] as const;
const ROOT_RANK = LAYERS.length;

/** Modules only certain files may import (tests may stand in for them), and the files that may. */
const GUARDED: Readonly<Record<string, readonly string[]>> = {
  // Every AI feature asks through ask(), which chooses the provider.
  'lib/ai.ts': ['app/ask.ts'],
};

interface Place {
  rank: number;
  /** The feature's folder for a file under features/, else null. */
  feature: string | null;
}

function placeOf(path: string): Place {
  const [top, second] = path.split('/');
  const rank = LAYERS.indexOf(top as (typeof LAYERS)[number]);
  if (rank < 0 || !path.includes('/')) return { rank: ROOT_RANK, feature: null };
  return { rank, feature: top === 'features' ? (second ?? null) : null };
}

// Every way a module names another: static and dynamic imports, re-exports,
// type queries, the test runner's module mocks, and glob imports.
const SPECIFIER =
  /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+|\bvi\.(?:mock|doMock|unmock|importActual|importMock)\s*(?:<[^>]*>)?\s*\(\s*|import\.meta\.glob\s*(?:<[^>]*>)?\s*\(\s*)(['"`])([^'"`]+)\1/g;

/** The relative module names in `text`; a glob names the folder before its first wildcard. */
export function importsOf(text: string): string[] {
  const names: string[] = [];
  for (const match of text.matchAll(SPECIFIER)) {
    const name = match[2];
    if (!name.startsWith('.')) continue;
    const wildcard = name.indexOf('*');
    names.push(wildcard < 0 ? name : name.slice(0, wildcard));
  }
  return names;
}

const EXTENSIONS = ['', '.ts', '.svelte', '.json', '/index.ts'];

/** Every import of `files` (path → text, paths relative to src/) that breaks the layering. */
export function layerViolations(files: Readonly<Record<string, string>>): string[] {
  const violations: string[] = [];
  for (const [path, text] of Object.entries(files)) {
    const from = placeOf(path);
    for (const name of importsOf(text)) {
      const joined = normalize(join(dirname(path), name)).replace(/\\/g, '/');
      const target = EXTENSIONS.map((e) => joined + e).find((p) => p in files) ?? joined;
      // A glob over a folder of features reaches every one of them.
      const to = placeOf(target.endsWith('/') ? target + '*' : target);
      const line = `${path} imports ${name}`;
      if (target.startsWith('..')) violations.push(`${line}: outside the page`);
      else if (to.rank > from.rank) violations.push(`${line}: upward, into ${LAYERS[to.rank] ?? 'the root'}`);
      else if (from.feature !== null && to.feature !== null && to.feature !== from.feature)
        violations.push(`${line}: another feature (${to.feature})`);
      const allowed = GUARDED[target];
      if (allowed && !allowed.includes(path) && !path.endsWith('.test.ts')) violations.push(`${line}: only ${allowed.join(', ')} may`);
    }
  }
  return violations;
}

function pageFiles(): Record<string, string> {
  const src = dirname(fileURLToPath(import.meta.url));
  const files: Record<string, string> = {};
  for (const entry of readdirSync(src, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile() || !/\.(ts|svelte|json)$/.test(entry.name)) continue;
    const full = join(entry.parentPath, entry.name);
    // This file's own cases are texts, not imports.
    if (full === fileURLToPath(import.meta.url)) continue;
    const path = relative(src, full).replace(/\\/g, '/');
    files[path] = /\.json$/.test(path) ? '' : readFileSync(full, 'utf8');
  }
  return files;
}

describe('the page layering', () => {
  it('holds for every file of the page', () => {
    const files = pageFiles();
    // The walk found the page itself, in every layer.
    for (const layer of LAYERS) expect(Object.keys(files).some((p) => p.startsWith(`${layer}/`))).toBe(true);
    expect(layerViolations(files)).toEqual([]);
  });

  it.each<[string, Record<string, string>, string[]]>([
    [
      'a feature using the app, lib and platform',
      {
        'features/chat/chat.ts':
          "import { ask } from '../../app/ask';\nimport { x } from '../../lib/stream';\nimport { invoke } from '../../platform/bridge';",
        'app/ask.ts': '',
        'lib/stream.ts': '',
        'platform/bridge.ts': '',
      },
      [],
    ],
    [
      'a feature reaching into another',
      {
        'features/chat/chat.ts': "import { resumeText } from '../documents/store';",
        'features/documents/store.ts': '',
      },
      ['features/chat/chat.ts imports ../documents/store: another feature (documents)'],
    ],
    [
      'a feature view lazily loading another feature',
      {
        'features/settings/panel.ts': "const load = () => import('../account/AccountSection.svelte');",
        'features/account/AccountSection.svelte': '',
      },
      ['features/settings/panel.ts imports ../account/AccountSection.svelte: another feature (account)'],
    ],
    [
      'a test mocking another feature',
      {
        'features/voice/dictation.test.ts': "vi.mock('../chat/chat', () => ({}));",
        'features/chat/chat.ts': '',
      },
      ['features/voice/dictation.test.ts imports ../chat/chat: another feature (chat)'],
    ],
    [
      'a sub-folder of a feature and its parent',
      {
        'features/jobs/export/cv.ts': "import type { MatchData } from '../store';",
        'features/jobs/store.ts': "export * from './export/cv';",
      },
      [],
    ],
    [
      'the app reaching up into a feature',
      {
        'app/chat.ts': "import { x } from '../features/history/store';",
        'features/history/store.ts': '',
      },
      ['app/chat.ts imports ../features/history/store: upward, into features'],
    ],
    [
      'lib importing the app, platform importing lib',
      {
        'lib/markdown.ts': "import type { T } from '../app/panel';",
        'platform/bridge.ts': "import { y } from '../lib/markdown';",
        'app/panel.ts': '',
      },
      ['lib/markdown.ts imports ../app/panel: upward, into app', 'platform/bridge.ts imports ../lib/markdown: upward, into lib'],
    ],
    [
      'a feature importing the layout',
      {
        'features/jobs/panel.ts': "import type { PanelKey } from '../../layout/navigation';",
        'layout/navigation.ts': '',
      },
      ['features/jobs/panel.ts imports ../../layout/navigation: upward, into layout'],
    ],
    [
      'the layout gathering every feature, the root mounting the layout',
      {
        'layout/panels.ts': "import.meta.glob<E>('../features/*/panel.ts', { eager: true });",
        'App.svelte': "import Main from './layout/MainLayout.svelte';",
        'layout/MainLayout.svelte': '',
      },
      [],
    ],
    [
      'a feature globbing all features',
      {
        'features/history/all.ts': "import.meta.glob('../*/panel.ts');",
      },
      ['features/history/all.ts imports ../: another feature (*)'],
    ],
    [
      "a feature calling the core's AI commands itself",
      {
        'features/debrief/debrief.ts': "import { sendMessage } from '../../lib/ai';",
        'lib/ai.ts': '',
      },
      ['features/debrief/debrief.ts imports ../../lib/ai: only app/ask.ts may'],
    ],
  ])('%s', (_label, files, expected) => {
    expect(layerViolations(files)).toEqual(expected);
  });
});
