import { describe, expect, it } from 'vitest'
import { chosenFrom, clonedVoiceFromService, cloneLabel, historyCloneName } from './clone'

describe('cloned voices from the service', () => {
  it.each([
    [
      'a full record',
      { id: 4, name: '旁白', local_path: '/s/a.wav', clone_file_name: 'c_4.wav', created_at: '2026-01-02' },
      { id: 4, name: '旁白', local_path: '/s/a.wav', clone_file_name: 'c_4.wav', created_at: '2026-01-02' },
    ],
    [
      'a record without a name',
      { id: '9', name: '', clone_file_name: 'c_9.wav' },
      { id: 9, name: 'c_9.wav', local_path: '', clone_file_name: 'c_9.wav', created_at: '' },
    ],
    ['not a record', 'x', { id: 0, name: '', local_path: '', clone_file_name: '', created_at: '' }],
  ])('%s', (_name, record, voice) => {
    expect(clonedVoiceFromService(record)).toEqual(voice)
  })

  it('chooses a clone by its file name and shows its name', () => {
    const chosen = chosenFrom({ id: 4, name: '', local_path: '/s/a.wav', clone_file_name: 'c_4.wav' })
    expect(chosen).toEqual({ id: 4, local_path: '/s/a.wav', clone_name: 'c_4.wav', name: 'c_4.wav' })
    expect(cloneLabel({ ...chosen, name: '' })).toBe('c_4.wav')
  })

  it('names samples cloned again', () => {
    expect(historyCloneName('  我的声音 ', new Date(5))).toBe('我的声音')
    expect(historyCloneName(' ', new Date(1700000000000))).toBe('克隆_1700000000000')
  })
})
