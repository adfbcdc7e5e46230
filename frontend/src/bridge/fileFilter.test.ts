import { describe, expect, it } from 'vitest'
import { offeredEntries } from './fileFilter'
import type { FileEntry } from './types'

const entry = (name: string, dir = false): FileEntry => ({ name, path: `/home/u/${name}`, dir, size: 1 })

const folder = [
  entry('b.wav'),
  entry('A.MP3'),
  entry('clip.mp4'),
  entry('music', true),
  entry('Beats', true),
  entry('.cache', true),
  entry('.hidden.mp3'),
  entry('notes'),
  entry('song.mp3.txt'),
]

const names = (entries: FileEntry[]) => entries.map((e) => e.name)

describe('file chooser entries', () => {
  it.each([
    { what: 'audio patterns', filters: [{ pattern: '*.mp3;*.wav' }], files: ['A.MP3', 'b.wav'] },
    { what: 'patterns over several filters', filters: [{ pattern: '*.mp4' }, { pattern: ' *.wav ' }], files: ['b.wav', 'clip.mp4'] },
    { what: 'a single-character wildcard', filters: [{ pattern: '?.wav' }], files: ['b.wav'] },
    { what: 'no filters', filters: undefined, files: ['A.MP3', 'b.wav', 'clip.mp4', 'notes', 'song.mp3.txt'] },
    { what: 'an empty pattern', filters: [{ pattern: '' }], files: ['A.MP3', 'b.wav', 'clip.mp4', 'notes', 'song.mp3.txt'] },
    { what: '"*.*"', filters: [{ pattern: '*.*' }], files: ['A.MP3', 'b.wav', 'clip.mp4', 'notes', 'song.mp3.txt'] },
  ])('offers folders first, then the files matching $what', ({ filters, files }) => {
    expect(names(offeredEntries(folder, { filters }))).toEqual(['Beats', 'music', ...files])
  })

  it('shows hidden entries only when asked', () => {
    const shown = names(offeredEntries(folder, { filters: [{ pattern: '*.mp3' }], showHiddenFiles: true }))
    expect(shown).toEqual(['.cache', 'Beats', 'music', '.hidden.mp3', 'A.MP3'])
  })

  it('takes pattern characters other than * and ? literally', () => {
    const odd = [entry('a+b (1).wav'), entry('aab 1.wav')]
    expect(names(offeredEntries(odd, { filters: [{ pattern: 'a+b (1).wav' }] }))).toEqual(['a+b (1).wav'])
  })
})
